// singletons: the process's one singleton, which the application object
// deletes first at its teardown.
#pragma once

class ISingletons {
public:
  virtual ~ISingletons() = default;
  // Registers the process singleton; there may be only one at a time.
  static void SetInstance(ISingletons *instance);
  static ISingletons *Instance();
  // Deletes the registered singleton, when there is one, and forgets it.
  static void DestroyInstance();
};
