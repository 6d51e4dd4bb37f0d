// The high-score table in the browser's local storage, as the same bytes mudlex.dat holds.
#pragma once

#include "game/store.h"

namespace web {

class WebStore final : public game::Store {
  public:
    Load load(std::size_t max_bytes) override;
    std::string replace(std::string_view bytes) override;
    std::string name() const override { return "mudlex.dat"; }
};

} // namespace web
