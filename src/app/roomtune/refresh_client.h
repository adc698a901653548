#pragma once
// A window that shows configuration data: the application calls refresh on
// every registered client after changing the edited configuration by other
// means than the window's own controls.

namespace roomtune {

class RefreshClient {
public:
    virtual ~RefreshClient() = default;
    // Reloads every control from the application's edited configuration.
    virtual void refresh() = 0;
};

}  // namespace roomtune
