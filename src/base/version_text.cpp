/*
 * Builds the --version text by appending one compile-time literal to the program's name.
 */
#include "base/version_text.h"

namespace plek {

std::string VersionText(std::string_view program) {
  std::string text(program);
  // PLEK_VERSION must be a string literal, since it is joined to its neighbours at compile time.
  text += " " PLEK_VERSION
          "\n"
          "Copyright (C) 2026 The plek-scheduler authors.\n"
          "License Apache-2.0: Apache License, Version 2.0 "
          "<https://www.apache.org/licenses/LICENSE-2.0>.\n"
          "This is free software: you are free to change and redistribute it.\n"
          "There is NO WARRANTY, to the extent permitted by law.\n";
  return text;
}

}  // namespace plek
