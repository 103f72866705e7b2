#pragma once
// The process's last line of defence against exceptions: none may end it
// with abort (status 134), whichever thread it comes from.

#include <functional>

namespace tolvex::term {

// The line written to standard error when memory runs out.
inline constexpr char kOutOfMemory[] = "错误: 内存不足\n";

// Runs body, the whole program, and returns its status. An exception that
// leaves body ends the run with status 1 after standard output is flushed:
// std::bad_alloc with kOutOfMemory on standard error, anything else with
// "错误: 内部错误: " and its what() text. For the rest of the process, an
// exception that escapes any other thread (or a noexcept function) ends the
// process the same way, through the terminate handler, with _exit(1) and no
// flush: the thread that failed may hold the output lock. Writing those
// lines allocates nothing.
int RunGuarded(const std::function<int()>& body);

}  // namespace tolvex::term
