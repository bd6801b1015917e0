/// \file
/// SyslogLogger.h: the device that sends each formatted text as one syslog
/// message: to the local syslog daemon, or to a collector over UDP or TCP.
///
/// - Local: a Unix datagram to /dev/log (SetSocketPath chooses another
///   socket). Not available on Windows, where every message is dropped.
///   Local daemons parse the traditional form that syslog(3) writes (on a
///   systemd host /dev/log is the journal's), so a SyslogFormatter handed to
///   the local constructor is set to RFC 3164 unless the client has set its
///   protocol (SyslogFormatter::SetProtocol) before.
/// - Udp: one datagram per text (RFC 5426).
/// - Tcp: octet-counting framing (RFC 6587): the text's length in decimal, a
///   blank, the text.
/// The texts are sent as the formatter made them (SyslogFormatter makes RFC
/// 5424 messages); nothing is added but the TCP frame.
///
/// Sized: a text longer than MaxMessageBytes() (8192 at first, the limit of
/// rsyslog's default configuration) is cut to it, at a UTF-8 character
/// boundary and never inside a syslog header (RFC 5424's up to and with the
/// structured data, RFC 3164's up to and with the tag), and counted in
/// TruncatedMessages(); the TCP frame's length prefix is not counted.
///
/// Safe by default: only the configured socket or host is ever contacted. The
/// host is resolved once, at construction, with the system resolver
/// (getaddrinfo); the first address that answers is used. The connection is
/// made on the first message, and made again on a later message after a
/// failure or after a TCP peer has closed it.
///
/// Bounded: each write, connection included, takes at most Timeout()
/// milliseconds (1000 at first). What cannot be sent within it, or at all, is
/// dropped and counted in DroppedMessages(); nothing is printed or thrown.
/// A stream cut by a timeout is closed, so the collector never sees half a
/// frame followed by another. Limits of the transports: a UDP datagram that a
/// closed port refused is counted when the system reports it, at the next
/// send (Linux reports each, Winsock only some); what a TCP peer accepted into its buffers before
/// dying is lost without a trace; a text too long for one datagram (with a
/// limit set above 65507 bytes) is dropped.
///
/// Backing off: once a send has waited out its timeout, the following
/// messages are dropped (and counted) at once for 1 s, then one is tried; each
/// further failure doubles the pause, up to 60 s, and a success ends it. A
/// stalled collector then costs a call microseconds, not the timeout.
///
/// Destruction sends whatever the device's buffer still holds, then closes.
#ifndef QUILLET_SYSLOGLOGGER_H
#define QUILLET_SYSLOGLOGGER_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/Export.h>
#include <Quillet/SyslogFormatter.h>
#include <Quillet/detail/ThreadAnnotations.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace Quillet {

class QUILLET_API SyslogLogger : public AbstractLoggingDevice {
public:
    enum class Transport { Udp, Tcp };

    /// To the local syslog socket, /dev/log.
    SyslogLogger(AbstractFormatter* formatter, const std::string& name);
    /// The same with a SyslogFormatter (or a class derived from it), set to
    /// RFC 3164 unless its protocol was set before.
    template <typename Formatter,
              std::enable_if_t<std::is_base_of<SyslogFormatter, Formatter>::value, int> = 0>
    SyslogLogger(Formatter* formatter, const std::string& name)
        : SyslogLogger(_LocalForm(formatter), name) {}
    /// To host:port; host is a name or a numeric IPv4 or IPv6 address.
    SyslogLogger(const std::string& host, std::uint16_t port, Transport transport,
                 AbstractFormatter* formatter, const std::string& name);
    ~SyslogLogger() override;
    SyslogLogger(const SyslogLogger&) = delete;
    SyslogLogger& operator=(const SyslogLogger&) = delete;

    /// For a local device: the Unix socket to send to, from the next message
    /// on. Ignored by a UDP or TCP device.
    void SetSocketPath(const std::string& path);

    void SetTimeout(std::uint32_t milliSeconds);
    std::uint32_t Timeout() const;

    /// Texts that could not be sent, since construction.
    std::uint64_t DroppedMessages() const;

    /// The longest message sent, in bytes; longer ones are cut.
    void SetMaxMessageBytes(std::size_t bytes);
    std::size_t MaxMessageBytes() const;
    /// Texts sent cut to MaxMessageBytes(), since construction.
    std::uint64_t TruncatedMessages() const;

private:
    static AbstractFormatter* _LocalForm(SyslogFormatter* formatter) {
        if (formatter != nullptr && !formatter->IsProtocolChosen()) {
            formatter->SetProtocol(SyslogFormatter::Protocol::Rfc3164);
        }
        return formatter;
    }

    void _WriteMessage(const std::string& text) override QUILLET_REQUIRES(this);

    struct State;
    std::unique_ptr<State> mState QUILLET_PT_GUARDED_BY(this);
};

}  // namespace Quillet

#endif
