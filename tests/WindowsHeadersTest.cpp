// <windows.h> first, then Quillet: Quillet's headers keep the FormatMessage
// macro off their own names and give it back unchanged afterwards.
#include <windows.h>

#include <Quillet/Quillet.h>

#ifndef FormatMessage
#  error "Quillet's headers must leave <windows.h>'s FormatMessage defined"
#endif
#undef FormatMessage

#include <gtest/gtest.h>

#include <string>

TEST(WindowsHeaders, FormattersWorkWhenWindowsHComesFirst) {
    Quillet::Message message;
    message.mMessage = "text";
    Quillet::NullFormatter formatter;
    formatter.SetFormatMode(1);
    Quillet::AbstractFormatter& base = formatter;
    EXPECT_EQ(base.FormatMessage(message), "text\n");
    EXPECT_NE(Quillet::DetailedFormatter().FormatMessage(message).find("text"), std::string::npos);
}
