// Running a dialog program with zenity's conventions (the picker, the
// password prompt): exit status 0 answered, 1 cancelled or closed. A dialog
// that could not be shown at all is an error, never a cancel.
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace orvo {

// RunDialog runs argv and returns its result. Raises EngineException
// "Não foi possível exibir <what>: <detail>" when the program cannot be
// started or reports that there is no display to show the dialog on.
ProcessResult RunDialog(const std::vector<std::string>& argv, const std::string& what);

// EntryDialogText makes text show as written in zenity's entry dialog, whose
// body reads "_" as a keyboard shortcut mark and a backslash as an escape.
std::string EntryDialogText(const std::string& text);

}  // namespace orvo
