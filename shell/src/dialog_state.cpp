// The effect dialog's state, read by the render pipeline (no mask while the dialog is open).
#include "shell/shell.h"

ShellDialogState dialogState{};
