/*
 * Sets up the standard descriptors and then HTTP before running the command line, all inside
 * RunGuarded.
 */
#include "cmd/root.h"
#include "platform/http/client.h"
#include "platform/io/stdin.h"
#include "platform/term/last_resort.h"

int main(int argc, char** argv) {
  return tolvex::term::RunGuarded([argc, argv] {
    tolvex::io::ReserveStandardDescriptors();
    tolvex::http::GlobalInit();
    return tolvex::cmd::Execute(argc, argv);
  });
}
