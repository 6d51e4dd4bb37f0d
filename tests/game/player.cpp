// The scripted player's reading of the screen and its path finding.
#include "player.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <queue>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace {

// Plays whole games by answering one key wait per call. Each call works out from the screen text
// which wait this is, then queues a key or a name line. In play it takes the first step of a
// shortest path to the heart until enough are eaten, then steps back onto its own trail. State
// kept between calls separates a new game from a continuing one and remembers the last direction.
bool row_has(const dos::Screen& s, int y, const std::string& text) {
    return s.row_cp437(y).find(text) != std::string::npos;
}

int reverse(int dir) {
    switch (dir) {
    case kUp:
        return kDown;
    case kDown:
        return kUp;
    case kLeft:
        return kRight;
    default:
        return kLeft;
    }
}

void step(int dir, int& dx, int& dy) {
    dx = dir == kLeft ? -1 : dir == kRight ? 1 : 0;
    dy = dir == kUp ? -1 : dir == kDown ? 1 : 0;
}

// Breadth-first search over cells off the trail; the first direction of a shortest path.
int first_step_to(const game::Mudlex& g, int tx, int ty) {
    // Zero means not reached, so the start is marked -1 and the direction codes must be nonzero.
    std::array<std::array<int, 30>, 41> from{};
    std::queue<std::pair<int, int>> q;
    from[static_cast<std::size_t>(g.x)][static_cast<std::size_t>(g.y)] = -1;
    q.push({g.x, g.y});
    const int dirs[4] = {kUp, kLeft, kRight, kDown};
    while (!q.empty()) {
        auto [cx, cy] = q.front();
        q.pop();
        if (cx == tx && cy == ty) break;
        for (int d : dirs) {
            int dx = 0, dy = 0;
            step(d, dx, dy);
            int nx = cx + dx, ny = cy + dy;
            if (nx < 2 || nx > 39 || ny < 2 || ny > 23) continue;
            auto& f = from[static_cast<std::size_t>(nx)][static_cast<std::size_t>(ny)];
            // A target on the trail is never entered, so it counts as unreachable.
            if (f != 0 || g.array[static_cast<std::size_t>(nx)][static_cast<std::size_t>(ny)] == 1)
                continue;
            f = d;
            q.push({nx, ny});
        }
    }
    if (from[static_cast<std::size_t>(tx)][static_cast<std::size_t>(ty)] == 0) return 0;
    int cx = tx, cy = ty, dir = 0;
    // Walks back from the target; the last direction read is the one that leaves the start. From
    // (10,10) to (12,10) it reads kRight at 12, then at 11, and returns kRight. If the target is
    // the start, the loop is skipped and the result is 0, as for no path.
    while (!(cx == g.x && cy == g.y)) {
        dir = from[static_cast<std::size_t>(cx)][static_cast<std::size_t>(cy)];
        int dx = 0, dy = 0;
        step(dir, dx, dy);
        cx -= dx;
        cy -= dy;
    }
    return dir;
}

} // namespace

void Player::operator()(dos::VirtualHost& host) {
    const dos::Screen& s = con->screen();
    if (s.cols() == 40 && row_has(s, 19, "Hit Space for New game")) {
        in_game_ = false;
        // A game counts only once it reaches a key wait in play, so one that ends before that is
        // not in games_seen.
        if (games_seen >= games_wanted) {
            host.key(27);
        } else {
            host.key(' ');
        }
        return;
    }
    if (s.cols() == 40 && row_has(s, 10, "Enter your cool name:-") && s.cursor_visible()) {
        in_game_ = false;
        host.line(names_typed < static_cast<int>(names.size())
                      ? names[static_cast<std::size_t>(names_typed)]
                      : std::string("Tester"));
        ++names_typed;
        return;
    }
    if (s.cols() == 40 && row_has(s, 12, "You lost the game")) {
        in_game_ = false;
        host.key('x');
        return;
    }
    if (s.cols() != 40 || !row_has(s, 25, "SCORE:")) return; // nothing this player knows: end
    if (!in_game_) {
        in_game_ = true;
        ++games_seen;
        last_dir_ = 0;
        starts.push_back({game->x, game->y});
    }
    if (esc_in_play) {
        host.key(27);
        return;
    }
    // scount runs one ahead: 3 means two hearts eaten.
    int eaten = game->scount - 1;
    int dir = 0;
    if (eaten >= hearts_wanted) {
        if (last_dir_ == 0) {
            // Take one step away from the heart, then turn back onto the trail.
            for (int d : {kUp, kLeft, kRight, kDown}) {
                int dx = 0, dy = 0;
                step(d, dx, dy);
                int nx = game->x + dx, ny = game->y + dy;
                // Stepping onto the heart would eat it and change the final score.
                if (nx >= 2 && nx <= 39 && ny >= 2 && ny <= 23 &&
                    !(nx == game->rx && ny == game->ry)) {
                    dir = d;
                    break;
                }
            }
        } else {
            // The cell just left is trail, so reversing ends the game; the score is recorded
            // before that key is read.
            dir = reverse(last_dir_);
            final_scores.push_back(game->score);
        }
    } else {
        dir = first_step_to(*game, game->rx, game->ry);
        if (dir == 0) {
            // The trail has shut the heart in: start this game again on a new field. A game
            // that keeps shutting it in is broken; quit rather than go round for ever.
            last_dir_ = 0;
            // The 21st shut-in without a step between fails the test.
            if (++shut_in_ > kMaxShutIn || ++restarts > kMaxRestarts) {
                ADD_FAILURE() << "the heart was shut in too often";
                host.key(dos::key::kEsc);
                return;
            }
            // in_game_ stays true, so the new field adds nothing to games_seen or starts.
            host.key(' ');
            return;
        }
        shut_in_ = 0;
    }
    last_dir_ = dir;
    host.extended(dir);
}

} // namespace testing_support
