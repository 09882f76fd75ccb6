// The online help's side of the message line. Until the help database exists, the displayed text
// of a message identifier is the identifier itself.
#pragma once

#include "hostcmd/services.h"

// The text the message line and the AREA show for an identifier or a text: "!!" or "!#" in front
// of a text are dropped, anything else is shown as it stands.
const char *HELP_MessageText(const char *idOrText);
