#include "testing/drivers.h"

#include "host/config.h"
#include "host/drivertable.h"
#include "host/os/fs.h"

void QvxDriversTest::TearDown() {
    // Driver threads stop before their state is reset under them.
    HOST_StopDrivers(0);
    QvxTest::TearDown();
}

std::string QvxDriversTest::StartDrivers(const std::string &config) {
    const std::string path = WriteFile("config.qvx", config);
    auto file = COsReadFile::Open(path.c_str());
    if (!file)
        return "cannot open " + path;
    if (HOST_CreateConfigFile()->Load(file.get()) != 0)
        return HOST_GetConfigFile()->GetMessage();
    char message[1044] = "";
    bool hbx = false;
    if (HOST_SelectSectionDrivers(message, sizeof message, &hbx) != 0)
        return message[0] ? message : "section selection failed";
    if (HOST_StartDrivers() != 0)
        return "the drivers did not start";
    return "";
}
