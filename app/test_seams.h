#pragma once
// Seams through which the end-to-end tests steer a real run of the
// executable. Each is off unless its environment variable is set, which only
// the tests do:
//   VH_TEST_QUIT_AFTER_FRAMES=n  queues one quit event on the game window after
//                                the n-th presented frame, as a close request
//                                would;
//   VH_TEST_THROW_IN_UPDATE=n    makes the application's update callback throw
//                                std::runtime_error with a text of n 'x's.

struct VYR_Window;

namespace vh::app::test_seams {

// After each presented frame.
void AfterFramePresented(VYR_Window* window);
// At the start of the application's update callback; may throw.
void BeforeUpdate();

}  // namespace vh::app::test_seams
