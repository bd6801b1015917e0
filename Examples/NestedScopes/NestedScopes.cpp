// NestedScopes: marked scopes show in the call stack of every message.
//
// Each function marks itself with QUILLET_SCOPE(); the detailed formatter
// prints the chain of marked scopes, outermost first, then the write itself.
#include <Quillet/Quillet.h>

namespace {

void ChargeCard(int cents) {
    QUILLET_SCOPE();
    QUILLET_STREAM(Quillet::Level::Debug) << "charging " << cents << " cents";
}

void PlaceOrder() {
    QUILLET_SCOPE();
    QUILLET_LOG(Quillet::Level::Info, "order placed");
    ChargeCard(1999);
}

}  // namespace

int main() {
    Quillet::addLoggingDevice(new Quillet::ConsoleLogger(new Quillet::DetailedFormatter()));
    PlaceOrder();
    return 0;
}
