#include "cmd/root.h"
#include "platform/http/client.h"
#include "platform/io/stdin.h"

int main(int argc, char** argv) {
  tolvex::io::ReserveStandardDescriptors();
  tolvex::http::GlobalInit();
  return tolvex::cmd::Execute(argc, argv);
}
