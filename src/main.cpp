#include "cmd/root.h"

int main(int argc, char** argv) { return tolvex::cmd::Execute(argc, argv); }
