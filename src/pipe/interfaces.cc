// Out-of-line members of the abstract output interfaces (they anchor the
// virtual tables in this library).
#include "pipe/device.h"
#include "pipe/device_summary.h"
#include "pipe/framework.h"
#include "pipe/pipe.h"
#include "pipe/pipe_exception.h"

namespace audiopipe {

PipeException::~PipeException() = default;
Pipe::~Pipe() = default;
Device::~Device() = default;
Framework::~Framework() = default;

std::string Framework::getIdentifier() { return asciiLettersAndDigits(getName()); }

}  // namespace audiopipe
