// The high-score table in the browser's local storage, as the same bytes mudlex.dat holds.
#pragma once

#include "game/store.h"

namespace web {

class WebStore final : public game::Store {
  public:
    Load load(std::size_t max_bytes) override;
    Replaced replace(std::string_view bytes) override;
    std::string name() const override { return "mudlex.dat"; }
    // The lock every tab of the page shares, so that two tabs storing at once lose nothing.
    std::string lock() override;
    void unlock() override;
};

} // namespace web
