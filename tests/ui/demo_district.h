#pragma once
// The districts of the demo election, made by the demo's own generator (demo/election_data.py,
// run once per program into a private folder), so that tests and benchmarks of the choice view
// meet the very names a demo voter sees.

#include <memory>

namespace sorvimend {
class Ballot;
namespace testing {

// The ballot of the demo's large district 0003.1 "Suur katseringkond" (20 lists, 5,000 choices,
// some with long names), or null when the generator or its document failed (the reason goes to
// standard error).
std::unique_ptr<Ballot> largeDemoDistrict();

}  // namespace testing
}  // namespace sorvimend
