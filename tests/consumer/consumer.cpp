// Logs to a file and to standard output through the installed library, then
// checks the file and that headers and library are of one version. Standard
// output is checked by whoever runs it.
#include <Quillet/Quillet.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    const std::string headers = std::to_string(QUILLET_VERSION_MAJOR) + "." +
                                std::to_string(QUILLET_VERSION_MINOR) + "." +
                                std::to_string(QUILLET_VERSION_PATCH);
    if (Quillet::versionString() != headers) {
        std::cerr << "headers " << headers << ", library " << Quillet::versionString() << '\n';
        return 1;
    }
    const std::string path = argc > 1 ? argv[1] : "consumer.log";
    Quillet::addLoggingDevice(new Quillet::ConsoleLogger(new Quillet::NullFormatter()));
    Quillet::addLoggingDevice(new Quillet::FileLogger(path, new Quillet::NullFormatter(), "file"));
    QUILLET_LOG(1, "hello ");
    QUILLET_LOG(1, "consumer");
    Quillet::removeLoggingDevice("file");  // closes the file

    std::ifstream in(path);
    const std::string written((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    if (written != "hello consumer") {
        std::cerr << "\nunexpected file content: '" << written << "'\n";
        return 1;
    }
    return 0;
}
