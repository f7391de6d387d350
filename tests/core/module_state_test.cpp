// The holder of every module-wide object: made, replaced, adopted and freed exactly once.
#include <gtest/gtest.h>

#include <vector>

#include "core/module_state.h"

namespace {

// Ids in the order their objects were destroyed. It outlives a single test, so the test empties it
// before counting.
std::vector<int> destroyed;

class Counted {
 public:
  explicit Counted(int id) : id_(id) {}
  virtual ~Counted() { destroyed.push_back(id_); }
  int id() const { return id_; }

 private:
  int id_;
};

}  // namespace

TEST(ModuleState, MakeReplacesResetFreesAndTheDestructorFreesWhatIsLeft) {
  destroyed.clear();
  {
    // The inner scope ends the holder's life before the last check, so an id its destructor adds
    // can be seen there.
    vexfx::ModuleState<Counted> state;
    EXPECT_FALSE(state);
    EXPECT_EQ(state.get(), nullptr);
    state.reset();  // nothing held: nothing freed
    EXPECT_TRUE(destroyed.empty());

    ASSERT_NE(state.make(1), nullptr);
    EXPECT_TRUE(state);
    EXPECT_EQ(state->id(), 1);
    ASSERT_NE(state.make(2), nullptr);
    EXPECT_EQ(destroyed, std::vector<int>{1}) << "the old object goes before the new one is held";
    EXPECT_EQ((*state).id(), 2);
    state.reset();
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
    EXPECT_FALSE(state);

    // The holder takes over object 3. Adopting null then destroys it and leaves nothing held, so
    // make(4) has nothing to replace and 4 is logged when the scope closes.
    state.adopt(new Counted(3));
    state.adopt(nullptr);
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3}));
    state.make(4);
  }
  EXPECT_EQ(destroyed, (std::vector<int>{1, 2, 3, 4})) << "what is left goes with the holder (the library)";
}
