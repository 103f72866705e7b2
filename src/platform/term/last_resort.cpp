#include "platform/term/last_resort.h"

#include <unistd.h>

#include <cstring>
#include <exception>
#include <new>

#include "platform/term/output.h"

namespace tolvex::term {
namespace {

constexpr char kInternal[] = "错误: 内部错误: ";

void WriteRaw(const char* s) {
  std::size_t left = std::strlen(s);
  while (left > 0) {
    const ssize_t n = ::write(2, s, left);
    if (n <= 0) return;
    s += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Writes the line for the exception in flight, without allocating.
template <typename Write>
void Describe(std::exception_ptr e, Write write) {
  try {
    if (e) std::rethrow_exception(e);
    write(kInternal);
    write("std::terminate\n");
  } catch (const std::bad_alloc&) {
    write(kOutOfMemory);
  } catch (const std::exception& ex) {
    write(kInternal);
    write(ex.what());
    write("\n");
  } catch (...) {
    write(kInternal);
    write("unknown exception\n");
  }
}

[[noreturn]] void OnTerminate() {
  Describe(std::current_exception(), WriteRaw);
  ::_exit(1);
}

}  // namespace

int RunGuarded(const std::function<int()>& body) {
  std::set_terminate(OnTerminate);
  try {
    return body();
  } catch (...) {
    // Unwound to here: every lock is free again, so what was printed goes out first.
    Flush();
    Describe(std::current_exception(), [](const char* s) { Err(s); });
    return 1;
  }
}

}  // namespace tolvex::term
