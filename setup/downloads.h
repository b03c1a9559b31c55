// The download phase of a component, run before its installer starts.
#pragma once
#include "components.h"

// Makes the component's installer available: 0 on success, 1 on failure.
int DownloadComponent(component &installable);
