// Device notifications: the window system and the script engine tell every device of the device
// table about events such as a closed or frozen window (codes -5 to -12): the device's own
// device-event handler first, then the handlers installed here.
#pragma once

struct DeviceDescriptor;

using HostDeviceNotifyFn = void (*)(DeviceDescriptor *device, int code);

inline constexpr int HOST_DEVICE_EVENT_AREA_FLUSH = -5;
inline constexpr int HOST_DEVICE_EVENT_AREA_PURGE = -6;
inline constexpr int HOST_DEVICE_EVENT_TITLE_CHANGED = -8;
inline constexpr int HOST_DEVICE_EVENT_SCRIPT_STARTS = -9;
inline constexpr int HOST_DEVICE_EVENT_WINDOW_CLOSED = -10;
inline constexpr int HOST_DEVICE_EVENT_SCRIPT_WAITS = -11;
inline constexpr int HOST_DEVICE_EVENT_WINDOW_FROZEN = -12;

// Calls the notification handler of every device of the device table with the code.
void HOST_BroadcastDeviceEvent(int code);
// Installs (null: removes) the notification handler of a device.
void HOST_SetDeviceNotifyHandler(DeviceDescriptor *device, HostDeviceNotifyFn handler);
void HOST_ResetDeviceNotifyHandlers();
