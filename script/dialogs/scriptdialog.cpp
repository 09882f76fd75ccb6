// Script dialogs.
