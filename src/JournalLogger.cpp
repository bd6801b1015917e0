/*
 * Delivers formatted entries to the journal's local datagram socket, each within a time limit.
 * _WriteMessage hands the text to State::Send, which asks the back-off whether to try at all;
 * SendWithin then connects if no socket is open and sends. An entry that is not delivered is
 * counted and given up, not kept for later. The setters and counters reach State through _Locked.
 */
#include <Quillet/JournalLogger.h>

#include "JournalEntryFormatter.h"
#include "SendBackOff.h"
#include "platform/MessageSocket.h"
#include "platform/SealedMemory.h"

#include <chrono>
#include <utility>

namespace Quillet {

struct JournalLogger::State {
    detail::JournalEntryFormatter* formatter = nullptr;  // owned by the device's base
    bool hasAddress = false;
    detail::SocketAddress address;
    detail::MessageSocket socket;
    std::uint32_t timeout = 1000;
    std::uint64_t dropped = 0;
    detail::SendBackOff backOff;

    // Closing the socket makes the next send connect to the new address. If the path yields no
    // address, SendWithin makes no attempt and the entry counts as dropped.
    void SetPath(const std::string& path) {
        hasAddress = detail::localDatagramAddress(path, address);
        socket.Close();
    }

    void Send(const std::string& entry) {
        const auto start = std::chrono::steady_clock::now();
        if (!backOff.MayTry(start)) {
            ++dropped;
            return;
        }
        // One deadline covers connecting and both attempts: with 1000 ms, a connect that takes 300
        // leaves 700 for the rest.
        const auto deadline = start + std::chrono::milliseconds(timeout);
        if (SendWithin(entry, deadline)) {
            backOff.Succeeded();
            return;
        }
        ++dropped;
        const auto end = std::chrono::steady_clock::now();
        backOff.Failed(end, end >= deadline);
    }

    bool SendWithin(const std::string& entry, detail::Deadline deadline) {
        // A socket opened earlier may point at a journal that has restarted.
        for (int attempt = 0; attempt < 2 && hasAddress; ++attempt) {
            const bool reused = socket.IsOpen();
            if (!reused && !socket.Connect(address, deadline)) break;
            detail::SendStatus status = socket.Send(entry.data(), entry.size(), deadline);
            if (status == detail::SendStatus::TooLarge) {
                status = detail::sendInSealedMemory(socket, entry, deadline);
            }
            if (status == detail::SendStatus::Sent) return true;
            // Only a plain failure on a socket that was already open leads to a second attempt;
            // after a fresh connection, or with another status, the entry is given up.
            if (status != detail::SendStatus::Failed || !reused) break;
        }
        return false;
    }
};

JournalLogger::JournalLogger(const std::string& name)
    : JournalLogger(name, new detail::JournalEntryFormatter()) {}

// Takes the formatter as a parameter so that the base, which owns it, and State receive the same
// pointer.
JournalLogger::JournalLogger(const std::string& name, detail::JournalEntryFormatter* formatter)
    : AbstractLoggingDevice(formatter, name), mState(new State) {
    mState->formatter = formatter;
    mState->SetPath("/run/systemd/journal/socket");
}

// Flushes here because mState and this class's _WriteMessage are out of reach once the base's
// destructor runs.
JournalLogger::~JournalLogger() { _FlushBufferedMessages(); }

void JournalLogger::SetSocketPath(const std::string& path) {
    _Locked([&]() QUILLET_REQUIRES(this) { mState->SetPath(path); });
}

// The formatter is the base's, and renders under the same lock.
void JournalLogger::SetSeverityMapping(SeverityMapping mapping) {
    _Locked([&]() QUILLET_REQUIRES(this) {
        mState->formatter->SetSeverityMapping(std::move(mapping));
    });
}

void JournalLogger::SetIdentifier(const std::string& identifier) {
    _Locked([&]() QUILLET_REQUIRES(this) { mState->formatter->SetIdentifier(identifier); });
}

void JournalLogger::SetTimeout(std::uint32_t milliSeconds) {
    _Locked([&]() QUILLET_REQUIRES(this) { mState->timeout = milliSeconds; });
}

std::uint32_t JournalLogger::Timeout() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mState->timeout; });
}

std::uint64_t JournalLogger::DroppedMessages() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mState->dropped; });
}

std::uint64_t JournalLogger::DroppedFields() const {
    return _Locked([&]() QUILLET_REQUIRES(this) { return mState->formatter->DroppedFields(); });
}

void JournalLogger::_WriteMessage(const std::string& text) { mState->Send(text); }

}  // namespace Quillet
