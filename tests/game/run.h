// The fixture of whole runs on the virtual host: a console, a high-score file in a directory of
// the test's own, the game (built at its first use, so a test can set its seed first) and the
// scripted player.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dos/console.h"
#include "dos/virtual_host.h"
#include "game/game.h"
#include "player.h"
#include "store/file_store.h"

namespace testing_support {

// Seeds with a known first heart (after the title's starfield), so that a test knows its field.
inline constexpr unsigned kFarHeartSeed = 9;        // first heart at (35, 20), 23 steps away
inline constexpr unsigned kHeartOnStartSeed = 2295; // first heart on the creature at (20, 12)
inline constexpr unsigned kHeartTwiceSeed = 218;    // (25, 12), then the same cell again

class Run : public ::testing::Test {
  protected:
    dos::VirtualHost host;
    dos::Console con{host};
    TempDir dir;
    std::filesystem::path dat = dir.path / "mudlex.dat";
    store::FileStore files{dat};
    game::Config config; // takes effect when game() is first called
    Player player;
    std::vector<dos::Screen> shown; // every presented screen

    game::Mudlex& game() {
        if (!game_) {
            game_.emplace(con, files, config);
            player.game = &*game_;
            player.con = &con;
        }
        return *game_;
    }

    void record_screens() {
        host.on_present = [this](const dos::Screen& s, dos::Millis) { shown.push_back(s); };
    }
    // The title key and the two option answers.
    void first_pass(const std::string& snd, const std::string& syst) {
        host.key('k');
        host.line(snd);
        host.line(syst);
    }
    int play() {
        game();
        host.on_idle = [this](dos::VirtualHost& h) { player(h); };
        return game().main();
    }
    const dos::Screen* first_shown_with(int row, const std::string& text) const {
        for (const auto& s : shown)
            if (s.row_cp437(row).find(text) != std::string::npos) return &s;
        return nullptr;
    }
    // How many times the recorded screens came to show `text` on `row`.
    int times_shown(int row, const std::string& text) const {
        int times = 0;
        bool before = false;
        for (const auto& s : shown) {
            bool now = s.row_cp437(row).find(text) != std::string::npos;
            times += now && !before;
            before = now;
        }
        return times;
    }
    static std::string text_at(const dos::Screen& s, int x, int y, std::size_t len) {
        return s.row_cp437(y).substr(static_cast<std::size_t>(x - 1), len);
    }

  private:
    std::optional<game::Mudlex> game_;
};

} // namespace testing_support
