// The peer: spdlog's synchronous file sink (basic_file_sink_st), with
// patterns that produce the same bytes as Quillet's workloads. W1 is the bare
// text; W2 is DetailedFormatter's labelled block at call-stack depth 1, once
// with %P as a user would write it (spdlog asks the system for the process
// id on every message) and once with the id fixed in the pattern.
#ifndef QUILLET_BENCH_SPDLOGPEER_H
#define QUILLET_BENCH_SPDLOGPEER_H

#include "Workloads.h"

#include <spdlog/details/fmt_helper.h>
#include <spdlog/async.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>
#include <string>

namespace bench {

enum class PeerLayout { Bare, Detailed, DetailedFixedPid };

// The level as its number (debug is 1, as the workloads' level).
class LevelNumberFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        spdlog::details::fmt_helper::append_int(static_cast<int>(msg.level), dest);
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<LevelNumberFlag>();
    }
};

// The detailed block's time: year-month-day hour:minute:second:ms without
// padding; spdlog's own time flags pad with zeros.
class PlainTimeFlag : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm& t,
                spdlog::memory_buf_t& dest) override {
        using spdlog::details::fmt_helper::append_int;
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(msg.time.time_since_epoch())
                .count() %
            1000;
        append_int(t.tm_year + 1900, dest);
        dest.push_back('-');
        append_int(t.tm_mon + 1, dest);
        dest.push_back('-');
        append_int(t.tm_mday, dest);
        dest.push_back(' ');
        append_int(t.tm_hour, dest);
        dest.push_back(':');
        append_int(t.tm_min, dest);
        dest.push_back(':');
        append_int(t.tm_sec, dest);
        dest.push_back(':');
        append_int(millis, dest);
    }
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<PlainTimeFlag>();
    }
};

// The pattern of each layout, as Quillet's formatters write it.
inline std::unique_ptr<spdlog::formatter> PeerFormatter(PeerLayout layout) {
    if (layout == PeerLayout::Bare) {
        return std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local,
                                                           "");
    }
    const std::string pid = layout == PeerLayout::Detailed ? "%P" : std::to_string(getpid());
    const std::string pattern =
        "Msg Level  : %*\nTime       : %~\nProcess ID : " + pid +
        "\nThread ID  : %t\nFileName   : %g\nFuncName   : %!\nLine No.   : %#\n"
        "CallStack  : %g : %! [%#]\nMessage    : %v\n";
    auto formatter =
        std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
    // Custom flags take effect when the pattern is compiled, after them.
    formatter->add_flag<LevelNumberFlag>('*').add_flag<PlainTimeFlag>('~');
    formatter->set_pattern(pattern);
    return formatter;
}

// A logger of its own (not in spdlog's registry) writing to a truncated file.
inline std::shared_ptr<spdlog::logger> MakePeer(const std::string& path, PeerLayout layout) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_st>(path, true);
    auto logger = std::make_shared<spdlog::logger>("peer", sink);
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::off);
    logger->set_formatter(PeerFormatter(layout));
    return logger;
}

// spdlog's asynchronous logger as its documentation sets it up: the global
// thread pool (spdlog::init_thread_pool, default queue of 8192 messages, one
// thread), blocking when the queue is full, a file sink for several threads.
// The sink is handed back: the file is written once the pool drops it.
inline std::shared_ptr<spdlog::logger> MakeAsyncPeer(
    const std::string& path, PeerLayout layout, std::shared_ptr<spdlog::sinks::sink>& sinkOut) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true);
    sinkOut = sink;
    auto logger = std::make_shared<spdlog::async_logger>("peer-async", sink, spdlog::thread_pool(),
                                                         spdlog::async_overflow_policy::block);
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::off);
    logger->set_formatter(PeerFormatter(layout));
    return logger;
}

inline const spdlog::source_loc kPeerLocation{QUILLET_BENCH_FILE, static_cast<int>(kLine),
                                              QUILLET_BENCH_FUNC};

inline void WritePeer(spdlog::logger& logger, const std::string& text) {
    logger.log(kPeerLocation, spdlog::level::debug, spdlog::string_view_t(text));
}
inline void WritePeerLiteral(spdlog::logger& logger) {
    logger.log(kPeerLocation, spdlog::level::debug, QUILLET_BENCH_TEXT);
}

}  // namespace bench

#endif
