// The production seam: no operation is ever made to fail.
#include "ce_fault.h"

namespace ce_fault {

int injected(const char*) { return 0; }

}  // namespace ce_fault
