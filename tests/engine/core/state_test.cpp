/*
 * Drives the static stack of game states with states that record each call, and compares the order
 * of those calls. All states append to one shared list, so what several of them do reads as a
 * single sequence. Stack and list both outlive a test, so the fixture empties them after each one,
 * the stack first because popping records calls too.
 */
#include "engine/core/state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> calls;

class RecordingState : public engine::GameState {
  public:
    // drawBelow belongs to the base class, so it is set in the body and not in the initializer
    // list.
    RecordingState(std::string name, bool below) : name_(std::move(name)) { drawBelow = below; }
    void update() override { calls.push_back(name_ + ".update"); }
    void draw() override { calls.push_back(name_ + ".draw"); }
    void onActivate() override { calls.push_back(name_ + ".activate"); }
    void onDeactivate() override { calls.push_back(name_ + ".deactivate"); }

  private:
    std::string name_;
};

// Pushes states bottom first; a trailing '*' in a name sets drawBelow.
void pushStack(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        // Names must not be empty, since back() needs a character. "B*" becomes a state named B.
        const bool below = name.back() == '*';
        engine::GameStateManager::push(
            std::make_unique<RecordingState>(below ? name.substr(0, name.size() - 1) : name, below));
    }
    calls.clear();
}

class GameStates : public testing::Test {
  protected:
    void TearDown() override {
        engine::GameStateManager::popAll();
        calls.clear();
    }
};

TEST_F(GameStates, EmptyStackDoesNothing) {
    engine::GameStateManager::update();
    engine::GameStateManager::draw();
    engine::GameStateManager::popAll();
    EXPECT_TRUE(calls.empty());
}

TEST_F(GameStates, PushActivatesAndUpdateReachesOnlyTheTop) {
    engine::GameStateManager::push(std::make_unique<RecordingState>("A", false));
    engine::GameStateManager::push(std::make_unique<RecordingState>("B", true));
    engine::GameStateManager::update();
    // B has drawBelow set and A still gets no update: the flag matters for drawing alone.
    EXPECT_EQ(calls, (std::vector<std::string>{"A.activate", "B.activate", "B.update"}));
}

TEST_F(GameStates, DrawPullsInTheStatesBelowWhileDrawBelowIsSet) {
    struct Case {
        std::vector<std::string> stack;  // bottom first
        std::vector<std::string> drawn;
    };
    // The lowest state drawn is the first one, going down, without the flag. In A, B, C* the flag
    // of C brings in B, and B stops there, so A is left out.
    const Case cases[] = {
        {{"A", "B*"}, {"A.draw", "B.draw"}},
        {{"A", "B"}, {"B.draw"}},
        {{"A", "B*", "C*"}, {"A.draw", "B.draw", "C.draw"}},
        {{"A", "B", "C*"}, {"B.draw", "C.draw"}},
        {{"A*"}, {"A.draw"}},
    };
    for (const Case& c : cases) {
        pushStack(c.stack);
        engine::GameStateManager::draw();
        EXPECT_EQ(calls, c.drawn);
        engine::GameStateManager::popAll();
    }
}

TEST_F(GameStates, DrawWithAnOffsetStartsBelowTheTop) {
    pushStack({"A", "B*", "C"});
    // Offsets count from 1 at the top: 2 starts at B, whose flag brings in A, and 4 lies past the
    // bottom of three states.
    engine::GameStateManager::draw(2);
    EXPECT_EQ(calls, (std::vector<std::string>{"A.draw", "B.draw"}));
    calls.clear();
    engine::GameStateManager::draw(4);
    EXPECT_TRUE(calls.empty());
}

TEST_F(GameStates, PopAllDeactivatesTopFirstAndEmptiesTheStack) {
    pushStack({"A", "B"});
    engine::GameStateManager::popAll();
    EXPECT_EQ(calls, (std::vector<std::string>{"B.deactivate", "A.deactivate"}));
    EXPECT_EQ(engine::GameStateManager::size(), 0u);
}

}  // namespace
