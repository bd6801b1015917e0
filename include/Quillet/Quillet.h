/// \file
/// Quillet.h: the whole public interface in one include.
///
/// The road of one message: writeMessage (Logging.h) -> LoggingManager -> every
/// enabled AbstractLoggingDevice that accepts its level -> its AbstractFormatter
/// -> the device's output. FileLogger, RotatingFileLogger, SyslogLogger and (on
/// Linux) JournalLogger live in the shared library; NullFormatter,
/// DetailedFormatter, PatternFormatter, JsonLinesFormatter, SyslogFormatter and
/// ConsoleLogger are compiled into the client from their headers. Format.h
/// (QUILLET_LOGF, with the {fmt} library) is not included here: include it
/// where it is used.
///
/// Everything is used from one thread at a time, unless the program calls
/// enableThreadSafeLogging() first (Logging.h): then from any number at once.
#ifndef QUILLET_QUILLET_H
#define QUILLET_QUILLET_H

#include <Quillet/AbstractFormatter.h>
#include <Quillet/AbstractLoggingDevice.h>
#include <Quillet/AddToCallStack.h>
#include <Quillet/CallInfo.h>
#include <Quillet/Channel.h>
#include <Quillet/ConsoleLogger.h>
#include <Quillet/CrashHandler.h>
#include <Quillet/DateTime.h>
#include <Quillet/DetailedFormatter.h>
#include <Quillet/Features.h>
#include <Quillet/Field.h>
#include <Quillet/FileDeviceBase.h>
#include <Quillet/FileLogger.h>
#include <Quillet/HostIdentity.h>
#include <Quillet/Iso8601Time.h>
#if QUILLET_HAS_JOURNAL
#  include <Quillet/JournalLogger.h>
#endif
#include <Quillet/JsonLinesFormatter.h>
#include <Quillet/Levels.h>
#include <Quillet/Logging.h>
#include <Quillet/LoggingManager.h>
#include <Quillet/Message.h>
#include <Quillet/NullFormatter.h>
#include <Quillet/PatternFormatter.h>
#include <Quillet/Reopen.h>
#include <Quillet/RotatingFileLogger.h>
#include <Quillet/Shorthand.h>
#include <Quillet/SyslogFormatter.h>
#include <Quillet/SyslogLogger.h>
#include <Quillet/SystemQueries.h>
#include <Quillet/Terminal.h>
#include <Quillet/ThreadName.h>
#include <Quillet/ValidUtf8.h>
#include <Quillet/Version.h>

#endif
