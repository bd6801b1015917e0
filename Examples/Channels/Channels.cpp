// Two components, each writing its own file through its own channel, in a
// host program whose console device selects only the host's own channel:
// neither component's lines reach it, and the host's lines reach neither file.
//
//   ./Channels        writes db1.log and db2.log, prints the host's lines
#include <Quillet/Quillet.h>

#include <memory>
#include <string>

namespace {

// A component that logs through a channel of its own, into a file of its
// own: what a library such as a database does for each database it opens.
class Database {
public:
    explicit Database(const std::string& name) : mChannel("db." + name) {
        auto file = std::make_unique<Quillet::FileLogger>(
            name + ".log", new Quillet::PatternFormatter("[%n] %L %v"), "file " + name);
        file->SetChannels({mChannel.Name()});
        mFile = Quillet::addLoggingDevice(std::move(file));
        QUILLET_CLOG(mChannel, Quillet::Level::Info, "opened");
    }
    ~Database() { Quillet::removeLoggingDevice(mFile); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void Put(const std::string& key) {
        QUILLET_CSTREAM(mChannel, Quillet::Level::Debug) << "put " << key;
    }

private:
    Quillet::Channel mChannel;
    Quillet::AbstractLoggingDevice* mFile = nullptr;
};

}  // namespace

int main() {
    auto console = std::make_unique<Quillet::ConsoleLogger>(
        std::make_unique<Quillet::PatternFormatter>("host: [%n] %v"), "console");
    console->SetColorMode(Quillet::ConsoleLogger::ColorMode::Never);
    console->SetChannels({"app"});
    Quillet::addLoggingDevice(std::move(console));
    const Quillet::Channel app("app.main");

    QUILLET_CLOG(app, Quillet::Level::Info, "starting");
    {
        Database first("db1");
        Database second("db2");
        first.Put("apple");
        second.Put("pear");
        QUILLET_LOG(Quillet::Level::Info, "of no channel: the host's console selects channels");
    }
    QUILLET_CLOG(app, Quillet::Level::Info, "done");
    return 0;
}
