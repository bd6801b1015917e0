// Sets up devices and returns from main, leaving the manager to end them at
// process exit. argv[1] is a directory: each device's deletion is appended to
// "deleted.txt" there, and a buffered file device holds two texts for
// "buffered.log". With "background" after the directory, instead: a file
// device writing in background, 4 KiB buffers, 20,000 lines for
// "background.log", in thread-safe mode when "thread-safe" follows.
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
    if (argc < 2) return 2;
    const std::string dir = argv[1];
    using namespace Quillet;
    if (argc > 2 && std::string(argv[2]) == "background") {
        if (argc > 3 && std::string(argv[3]) == "thread-safe") enableThreadSafeLogging();
        auto* file = new FileLogger(dir + "/background.log", new NullFormatter(), "background");
        file->SetWriteBufferSize(4096);
        file->EnableBackgroundWrite();
        addLoggingDevice(file);
        for (int line = 0; line < 20000; ++line) {
            writeMessage(__FILE__, __func__, __LINE__, 1, "line " + std::to_string(line) + "\n");
        }
        return 0;
    }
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
