#include "cmd/root.h"

namespace tolvex::cmd {

int Execute(int, char**) { return 0; }

}  // namespace tolvex::cmd
