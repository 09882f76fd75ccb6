// Stored-settings lines whose arguments are texts: each text in double quotes, an inner double
// quote doubled, as the expression parser reads a string back.
#pragma once

#include <initializer_list>
#include <string>

// Composes `command` followed by the quoted texts into line. False (and nothing to store) when a
// text holds a line feed or carriage return: the stored script would end the command there and
// run the rest as a command of its own.
bool COM_ComposeQuotedLine(std::string *line, const char *command, std::initializer_list<const char *> texts);
