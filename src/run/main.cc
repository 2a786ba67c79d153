// zarnce: registers Windows program items and extensions with the desktop's
// typing database. See zarnce(1).
#include "run/run.h"

int main(int argc, char** argv) { return run(argc, argv); }
