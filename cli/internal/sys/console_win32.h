// The standard streams at a console (Windows).
#pragma once

namespace bk::sys {

// Makes std::cout, std::cerr and std::clog, where they lead to a console, hand it their UTF-8
// text as UTF-16, whole characters at a time, leaving the console's code page as the user set
// it. Streams that lead to a file or a pipe keep writing bytes unchanged.
void writeConsoleAsUtf16();

}  // namespace bk::sys
