// Out-of-line members of the abstract output interfaces (they anchor the
// virtual tables in this library).
#include "pipe/device.h"
#include "pipe/framework.h"
#include "pipe/pipe.h"
#include "pipe/pipe_exception.h"

namespace audiopipe {

PipeException::~PipeException() = default;
Pipe::~Pipe() = default;
Device::~Device() = default;
Framework::~Framework() = default;

std::string Framework::getIdentifier() {
    std::string id;
    for (char c : getName()) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            id += c;
    }
    return id;
}

}  // namespace audiopipe
