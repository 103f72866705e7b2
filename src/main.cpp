#include "cmd/root.h"
#include "platform/http/client.h"

int main(int argc, char** argv) {
  tolvex::http::GlobalInit();
  return tolvex::cmd::Execute(argc, argv);
}
