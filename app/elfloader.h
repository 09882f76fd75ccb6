// The ELF loader joined to the Data.LOAD driver, its write path and the symbol database.
#pragma once

void APP_WireElfLoader();
