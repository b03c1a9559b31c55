/*
 * Converts the folder to a system path and passes it to the platform tree deletion.
 */
#include "deltree.h"

#include "port/port_deltree.h"
#include "setup_files.h"

bool DeleteDirectoryTree(const std::u16string &folder) { return port::DeleteTree(setup::SystemPath(folder)); }
