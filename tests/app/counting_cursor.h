#pragma once
// A question cursor over any number of questions, all sharing one ballot: the transitions that the
// program's one-question cursor never reaches.

#include <cstdint>
#include <memory>
#include <utility>

#include "protocol/question_cursor.h"

namespace sorvimend::testing {

class CountingCursor : public QuestionCursor {
 public:
  CountingCursor(std::uint64_t count, bool multiQuestion) : count_(count), multiQuestion_(multiQuestion) {}
  void nextQuestion() override {
    if (index_ + 1 < count_) ++index_;
  }
  void previousQuestion() override {
    if (index_ > 0) --index_;
  }
  std::uint64_t count() const override { return count_; }
  bool isFirst() const override { return index_ == 0; }
  bool isLast() const override { return index_ + 1 == count_; }
  void setBallot(std::unique_ptr<Ballot> ballot) override { ballot_ = std::move(ballot); }
  const Ballot* ballot() const override { return ballot_.get(); }
  bool multiQuestion() const override { return multiQuestion_; }

  std::uint64_t index() const { return index_; }

 private:
  std::uint64_t count_;
  std::uint64_t index_ = 0;
  std::unique_ptr<Ballot> ballot_;
  bool multiQuestion_;
};

}  // namespace sorvimend::testing
