// Sets up devices and returns from main, leaving the manager to end them at
// process exit. argv[1] is a directory: each device's deletion is appended to
// "deleted.txt" there, and a buffered file device holds two texts for
// "buffered.log".
#include <Quillet/Quillet.h>

#include <fstream>
#include <string>

namespace {

class DeletionRecorder : public Quillet::AbstractLoggingDevice {
public:
    DeletionRecorder(const std::string& name, std::string journal)
        : AbstractLoggingDevice(new Quillet::NullFormatter(), name), mJournal(std::move(journal)) {}
    ~DeletionRecorder() override {
        std::ofstream(mJournal, std::ios::app | std::ios::binary) << Name() << '\n';
    }

protected:
    void _WriteMessage(const std::string&) override {}

private:
    std::string mJournal;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    using namespace Quillet;
    addLoggingDevice(new DeletionRecorder("first", dir + "/deleted.txt"));
    addLoggingDevice(
        new FileLogger(dir + "/buffered.log", new NullFormatter(), "buffered", true, true, 1000));
    addLoggingDevice(new DeletionRecorder("second", dir + "/deleted.txt"));
    addLoggingDevice(new DeletionRecorder("third", dir + "/deleted.txt"));
    removeLoggingDevice("second");
    QUILLET_LOG(1, "held ");
    QUILLET_LOG(1, "until exit");
    return 0;
}
