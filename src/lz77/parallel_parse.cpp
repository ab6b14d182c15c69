// The parallel greedy parse: speculative segment parses stitched into the
// sequential parse.
//
// Invariant relied on throughout: the greedy token emitted at a position p
// depends only on p and the input, because the history there is always the
// min(p, Max_Offset) bytes before p, all of which every parse can see. So two
// parses that both have an item starting at p emit the same items from p on.
//
// Stitching: the true parse T is built front to back. It enters segment k+1
// at some position e (the end of its last item that started before the
// boundary); segment k+1's speculative parse P starts at the boundary or up
// to Max_Length - 1 bytes after it (where T will have an item if it goes on
// with longest matches). T's items are walked (from the parse T is
// following, which holds them up to its overrun) beside P's until both have
// an item starting at the same position; from there T is P. Parses of real
// data meet within a few items. Where they never meet (runs and periodic
// data whose phase T's earlier items did not predict, where both parses emit
// long matches a fixed phase apart), T goes on with a sequential parse of
// its own from where its source ended, through as many segments as it
// takes: the result never depends on a meeting, and the extra work is at
// most one sequential parse of the stretch (runs parse fast). A parse of its own runs
// in bulk, items in one loop into a buffer, and looks for a meeting with a
// later speculative parse by matching its items' starts with the other's
// after each window it parsed.
#include "lz77/parallel_parse.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/check.h"
#include "common/working_memory.h"
#include "lz77/byte_access.h"
#include "lz77/lz77.h"
#include "lz77/match_chains.h"
#include "lz77/token_writer.h"
#include "lz77/zeroed_pieces.h"
#include "parallel/thread_count.h"
#include "parallel/thread_pool.h"
#include "progress/progress.h"

namespace vrel::lz77_detail {

namespace {

// A run of one byte is parsed without the finder from this many items on
// (the finder is then restarted past it, which costs about as much as
// parsing so many bytes of the run).
constexpr uint64_t kRunItemsSkipped = 256;

// Things a parse takes and gives back when done, so that the segments'
// parses reuse the token buffers (their pages are touched already) instead
// of fresh memory each: at most one per parse under way is ever made.
template <class Thing>
class Spares {
 public:
  // A spare one, or an empty one.
  Thing take() {
    std::lock_guard lock(mutex_);
    if (spares_.empty()) return Thing();
    Thing thing = std::move(spares_.back());
    spares_.pop_back();
    return thing;
  }
  // Keeps thing for another parse; without room to keep it, it is freed.
  void give(Thing thing) noexcept {
    std::lock_guard lock(mutex_);
    try {
      spares_.push_back(std::move(thing));
    } catch (const std::bad_alloc&) {
    }
  }

 private:
  std::mutex mutex_;
  std::vector<Thing> spares_;
};

// The token buffers of the segments in flight: slots of one mapping made
// before any parse starts, laid out for huge pages. Taking and giving back
// a slot changes no mapping, so the parsing threads never wait for each
// other's changes to the address space (each such change takes the
// process's mapping lock, which every page fault and every other change then
// waits for), and the buffers fault in a few huge pages instead of a 4 KiB
// page at a time. The slots hold slot_tokens tokens each; a request for more,
// or one made while every slot is taken, comes from the heap.
class TokenSlots {
 public:
  TokenSlots(size_t slots, size_t slot_tokens)
      : memory_(slots * slot_tokens * sizeof(uint16_t)), slot_tokens_(slot_tokens) {
    auto* first = reinterpret_cast<uint16_t*>(memory_.data());
    free_.reserve(slots);
    for (size_t i = slots; i-- > 0;) free_.push_back(first + i * slot_tokens);
  }

  // A free slot for count tokens, or nullptr.
  uint16_t* take(size_t count) {
    if (count > slot_tokens_) return nullptr;
    std::lock_guard lock(mutex_);
    if (free_.empty()) return nullptr;
    uint16_t* slot = free_.back();
    free_.pop_back();
    return slot;
  }

  // Gives back p when it is a slot (true), else leaves it alone (false).
  bool give(uint16_t* p) noexcept {
    const auto* first = reinterpret_cast<const unsigned char*>(memory_.data());
    const auto* at = reinterpret_cast<const unsigned char*>(p);
    if (at < first || at >= first + memory_.size()) return false;
    std::lock_guard lock(mutex_);
    free_.push_back(p);  // never beyond the reserved room: each slot once
    return true;
  }

 private:
  WorkingMemory memory_;
  size_t slot_tokens_;
  std::mutex mutex_;
  std::vector<uint16_t*> free_;
};

// The allocator of token buffers: from the slots when it has them, else the
// heap. Tokens made without a value are left uninitialised: a token buffer
// is sized for the most tokens a stretch can give, and only those written
// are ever read.
struct TokenAllocator {
  using value_type = uint16_t;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;
  template <class U>
  struct rebind {
    static_assert(std::is_same_v<U, uint16_t>);
    using other = TokenAllocator;
  };

  TokenAllocator() = default;
  explicit TokenAllocator(TokenSlots* from) : slots(from) {}

  uint16_t* allocate(size_t count) {
    if (slots != nullptr) {
      if (uint16_t* slot = slots->take(count)) return slot;
    }
    return std::allocator<uint16_t>().allocate(count);
  }
  void deallocate(uint16_t* p, size_t count) noexcept {
    if (slots != nullptr && slots->give(p)) return;
    std::allocator<uint16_t>().deallocate(p, count);
  }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  bool operator==(const TokenAllocator& other) const { return slots == other.slots; }

  TokenSlots* slots = nullptr;
};

using Tokens = std::vector<uint16_t, TokenAllocator>;

using TokenSpares = Spares<Tokens>;

// The match finders of the parses: a parse takes one and gives it back when
// done, and a later parse restarts it where it begins instead of making its
// own (its pages are touched already). A parsing thread neither allocates
// nor changes a mapping to get one: the finders are made in place in room
// reserved before the parses start, their tables in pieces of one mapping
// (lz77/zeroed_pieces.h). Room is reserved for `most` finders, one per
// parse that can be under way at once; more come from the heap.
class Finders {
 public:
  Finders(size_t most, const unsigned char* input, uint64_t size, int32_t max_length,
          int32_t max_offset)
      : input_(input),
        size_(size),
        max_length_(max_length),
        max_offset_(max_offset),
        pieces_(most, most * kTableBytesPerFinder),
        made_(most) {
    spare_.reserve(most);
    extra_.reserve(most);
  }

  // A finder at start (which eight bytes must follow).
  MatchChains* take(uint64_t start) {
    size_t slot = 0;
    MatchChains* finder = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (!spare_.empty()) {
        finder = spare_.back();
        spare_.pop_back();
      } else {
        slot = made_count_++;
      }
    }
    if (finder != nullptr) {
      finder->restart(start);
      return finder;
    }
    {
      std::lock_guard lock(mutex_);
      if (slot >= made_.size()) {
        extra_.push_back(
            std::make_unique<MatchChains>(input_, size_, max_length_, max_offset_, start));
        return extra_.back().get();
      }
    }
    const ZeroedFrom from(pieces_);
    return &made_[slot].emplace(input_, size_, max_length_, max_offset_, start);
  }

  // Keeps finder (from take()) for a later parse.
  void give(MatchChains* finder) noexcept {
    std::lock_guard lock(mutex_);
    spare_.push_back(finder);  // never beyond the reserved room: each finder once
  }

 private:
  // Room in the shared mapping for each finder's tables: those of the
  // largest window (1.6 MiB) fit; only the pages used are ever backed.
  static constexpr size_t kTableBytesPerFinder = size_t{2} << 20;

  const unsigned char* input_;
  uint64_t size_;
  int32_t max_length_;
  int32_t max_offset_;
  ZeroedPieces pieces_;  // before the finders, which give their tables back
  std::mutex mutex_;
  std::vector<std::optional<MatchChains>> made_;
  size_t made_count_ = 0;
  std::vector<std::unique_ptr<MatchChains>> extra_;
  std::vector<MatchChains*> spare_;
};

// The greedy parse from any position on, one item at a time, with the
// checks of the sequential compressor: the chains serve every position that
// has their key bytes ahead, the exhaustive scan the last few. The finder
// comes from finders (of the same input and parameters) and goes back there.
class ItemParser {
 public:
  ItemParser(const unsigned char* input, uint64_t size, int32_t max_length, int32_t max_offset,
             uint64_t start, Finders& finders)
      : finders_(finders),
        input_(input),
        size_(size),
        max_length_(max_length),
        max_offset_(max_offset),
        chains_end_(size >= MatchChains::kLongKey ? size - MatchChains::kLongKey + 1 : 0),
        pos_(start) {
    if (start < chains_end_) chains_ = finders.take(start);
  }
  ~ItemParser() {
    if (chains_ != nullptr) finders_.give(chains_);
  }
  ItemParser(const ItemParser&) = delete;
  ItemParser& operator=(const ItemParser&) = delete;

  uint64_t position() const { return pos_; }

  // Parses the item at position(), appends its one or two tokens to tokens
  // and moves past it.
  void step(Tokens& tokens) {
    if (restart_pending_) {
      chains_->restart(pos_);
      restart_pending_ = false;
    }
    int32_t length = 1;
    uint16_t offset = 0;
    if (pos_ < chains_end_) {
      uint32_t distance = 0;
      const uint32_t found = chains_->find(distance);
      if (found >= static_cast<uint32_t>(MIN_LA_SIZE)) {
        length = static_cast<int32_t>(found);
        offset = static_cast<uint16_t>(distance);
      }
    } else {
      const int32_t history = static_cast<int32_t>(std::min<uint64_t>(pos_, max_offset_));
      length = best_length_offset(offset, input_ + pos_, size_ - pos_, history, max_length_);
    }
    check_item(pos_, length, offset);
    if (length == 1) {
      tokens.push_back(input_[pos_]);
      ++literals_;
      if (pos_ < chains_end_) chains_->insert_one();
      ++pos_;
    } else {
      tokens.push_back(static_cast<uint16_t>(length + kLengthTokenBias));
      tokens.push_back(offset);
      const uint64_t next = pos_ + static_cast<uint64_t>(length);
      if (pos_ < chains_end_) chains_->insert_until(std::min(next, chains_end_));
      pos_ = next;
    }
  }

  // step() until position() reaches end, in one loop that keeps the parse
  // state in registers; the tokens go to the end of `tokens`, whose capacity
  // must hold a token per byte up to end and one more.
  void parse_until(uint64_t end, Tokens& tokens) {
    uint64_t pos = pos_;
    uint64_t literals = 0;
    const size_t first = tokens.size();
    tokens.resize(first + (end > pos ? end - pos : 0) + 1);
    uint16_t* out = tokens.data() + first;
    MatchChains* const chains = chains_;
    const uint64_t chained_end = std::min(end, chains_end_);
    if (restart_pending_ && pos < chained_end) {
      // The run whose items the last call skipped up to its end may go on
      // here: its items follow without the finder, which is restarted only
      // where the run ends (a run across many segments then costs no
      // restart per segment).
      const uint64_t items = run_items(pos, chained_end);
      if (items >= kRunItemsSkipped) out = put_run_items(out, items, pos);
      if (pos < chained_end) {
        chains->restart(pos);
        restart_pending_ = false;
      }
    }
    while (pos < chained_end) {
      uint32_t distance = 0;
      const uint32_t found = chains->find(distance);
      if (found >= static_cast<uint32_t>(MIN_LA_SIZE)) {
        check_item(pos, static_cast<int32_t>(found), static_cast<uint16_t>(distance));
        *out++ = static_cast<uint16_t>(found + kLengthTokenBias);
        *out++ = static_cast<uint16_t>(distance);
        pos += found;
        if (distance == 1 && found == static_cast<uint32_t>(max_length_) && pos >= run_checked_ &&
            pos < chained_end) {
          const uint64_t items = run_items(pos, chained_end);
          if (items >= kRunItemsSkipped) {
            out = put_run_items(out, items, pos);
            if (pos < chained_end) {
              chains->restart(pos);
            } else if (pos < chains_end_) {
              restart_pending_ = true;  // at the next call's start, if the run ends there
            }
            continue;
          }
        }
        chains->insert_until(std::min(pos, chains_end_));
      } else {
        check_item(pos, 1, 0);
        *out++ = input_[pos];
        ++literals;
        chains->insert_one();
        ++pos;
      }
    }
    tokens.resize(static_cast<size_t>(out - tokens.data()));
    pos_ = pos;
    literals_ += literals;
    // The last few positions, past the chains' end.
    while (pos_ < end) step(tokens);
  }

  // Literals parsed so far.
  uint64_t literals() const { return literals_; }

 private:
  // Inside a run of one byte the greedy items are known without the finder:
  // at a position p >= 1 whose byte, the one before and the next
  // Max_Length - 1 all equal, the longest match has Max_Length bytes and the
  // nearest distance there is, 1. Returns how many such items follow each
  // other from p (p >= 1) while they start before end, and notes how far
  // the run was scanned (never further than those items reach), so that a
  // short run is scanned once.
  uint64_t run_items(uint64_t p, uint64_t end) {
    const uint64_t length = static_cast<uint64_t>(max_length_);
    const uint64_t reach =
        std::min<uint64_t>({size_, end + length, p + std::numeric_limits<uint32_t>::max()});
    // Each byte equal to the one before it.
    const uint64_t run_end =
        p + common_prefix(input_ + p, input_ + p - 1, 0, static_cast<uint32_t>(reach - p));
    run_checked_ = run_end;
    const uint64_t whole = (run_end - p) / length;
    return std::min(whole, (end - p + length - 1) / length);
  }

  // Writes `items` items of the longest match at distance 1 from pos on,
  // moves pos past them and returns where the tokens end.
  uint16_t* put_run_items(uint16_t* out, uint64_t items, uint64_t& pos) const {
    for (uint64_t k = 0; k < items; ++k) {
      *out++ = static_cast<uint16_t>(max_length_ + kLengthTokenBias);
      *out++ = 1;
    }
    pos += items * static_cast<uint64_t>(max_length_);
    return out;
  }

  // The checks of the sequential compressor, the same failures.
  void check_item(uint64_t pos, int32_t length, uint16_t offset) const {
    const uint64_t data_size = size_ - pos;
    VREL_CHECK(length != 0 && length != 2 && static_cast<uint64_t>(length) <= data_size &&
                   length <= max_length_,
               kCompressMatchLength);
    if (length == 1) {
      VREL_CHECK(offset == 0, kCompressLiteralOffset);
    } else {
      VREL_CHECK(offset != 0, kCompressMatchOffset);
      VREL_CHECK(offset <= std::min<uint64_t>(pos, static_cast<uint64_t>(max_offset_)) &&
                     std::memcmp(input_ + pos, input_ + pos - offset, length) == 0,
                 kCompressMatchBytes);
    }
  }

  Finders& finders_;
  const unsigned char* input_;
  uint64_t size_;
  int32_t max_length_;
  int32_t max_offset_;
  uint64_t chains_end_;
  uint64_t pos_;
  uint64_t literals_ = 0;
  uint64_t run_checked_ = 0;  // the run's end where run_items last looked
  // A run's items were skipped up to the end of the last parse_until call:
  // the finder is restarted at position() before it is used again.
  bool restart_pending_ = false;
  MatchChains* chains_ = nullptr;
};

// One speculative parse: the items from start up to the first item boundary
// at or past limit. The items that start before the next segment (at
// next_start) are the first inner_tokens tokens, inner_literals of them
// literals; the first item after them starts at inner_end.
//
// The thread that claims the parse first runs it: a pool thread, or the
// stitching thread. The stitching thread runs the segment it needs next when
// no pool thread has taken it up; while a pool thread parses that one, it
// parses the first later segment that none has taken up (needed soon after;
// with four segments in flight per thread the others do not run out of work
// meanwhile, and with few threads its share of the parsing counts), and it
// waits for `parsed` when there is none. It never takes up just any queued
// task while it waits: a parse far ahead held up the stitch, and with it
// the launch of further segments. Failures are kept in `failure` and
// rethrown where the stitch reaches the segment, so the first one in order
// is the one reported.
struct SegmentParse {
  SegmentParse(TokenSpares& spares, TokenSlots& slots) : spares(spares), tokens(spares.take()) {
    if (tokens.capacity() == 0) tokens = Tokens(TokenAllocator(&slots));
    tokens.clear();
  }
  // The tokens go back to the spares for a later segment.
  ~SegmentParse() { spares.give(std::move(tokens)); }
  SegmentParse(const SegmentParse&) = delete;
  SegmentParse& operator=(const SegmentParse&) = delete;

  TokenSpares& spares;
  uint64_t start = 0;
  uint64_t next_start = 0;
  uint64_t limit = 0;
  std::atomic<bool> claimed{false};
  std::atomic<bool> parsed{false};
  std::exception_ptr failure;
  Tokens tokens;
  size_t inner_tokens = 0;
  uint64_t inner_literals = 0;
  uint64_t inner_end = 0;
};

// Segments in flight (parsed or being parsed, not yet stitched): four per
// thread and kSpareSegments more. Parses take unequal times (the data: some
// segments of system libraries take ten times the median; and threads the
// system lends to other work for a while), and the threads must not run out
// of segments while the stitch waits for a slow one: with one segment per
// thread and six more, the threads of a run on system libraries waited for
// work for a third of the parse on a loaded host, a sixth with two per
// thread; four per thread took another 8 % off the run.
constexpr uint64_t kSegmentsPerThread = 4;
constexpr uint64_t kSpareSegments = 6;
// The segments at the end of the input are this many times shorter.
constexpr uint64_t kShortSegmentDivisor = 4;

// T on its own looks for a meeting with a speculative parse this far ahead
// at first, then in windows so many times longer each.
constexpr uint64_t kFirstMeetingWindow = uint64_t{4} << 10;
constexpr uint64_t kMeetingWindowGrowth = 4;

// Bytes covered by the item whose first token is t.
inline uint64_t item_length(uint16_t t) {
  return t < kFirstLengthToken ? 1 : static_cast<uint64_t>(t - kLengthTokenBias);
}
inline size_t item_tokens(uint16_t t) { return t < kFirstLengthToken ? 1 : 2; }

// Where the true parse takes its items from: a speculative parse (its tokens
// from index `next` on, the item there starting at the current position), or
// a sequential parse of its own.
class TrueParse {
 public:
  TrueParse(std::ostream& out, const unsigned char* input, uint64_t size, int32_t max_length,
            int32_t max_offset, Finders& finders)
      : finders_(finders),
        writer_(out),
        input_(input),
        size_(size),
        max_length_(max_length),
        max_offset_(max_offset) {}

  uint64_t position() const { return pos_; }
  const ItemCounts& counts() const { return counts_; }
  bool on_its_own() const { return own_ != nullptr; }

  // From here T is P, whose item at index `next` starts at position() and
  // is preceded by literals_before literals. P's items up to the next
  // segment go out in one write.
  void follow(std::shared_ptr<SegmentParse> parse, size_t next, uint64_t literals_before) {
    source_ = std::move(parse);
    next_ = next;
    own_.reset();
    if (next_ < source_->inner_tokens) {
      const size_t count = source_->inner_tokens - next_;
      const uint64_t literals = source_->inner_literals - literals_before;
      writer_.put_all(source_->tokens.data() + next_, count);
      counts_.literals += static_cast<int64_t>(literals);
      counts_.matches += static_cast<int64_t>((count - literals) / 2);
      next_ = source_->inner_tokens;
      pos_ = source_->inner_end;
    }
  }

  // Emits the next item of T.
  void emit_one() {
    if (source_ && next_ == source_->tokens.size()) {
      // The speculative parse ends here: T continues on its own.
      source_.reset();
      own_ = std::make_unique<ItemParser>(input_, size_, max_length_, max_offset_, pos_, finders_);
    }
    if (source_) {
      const uint16_t* t = source_->tokens.data() + next_;
      put_item(t);
      next_ += item_tokens(t[0]);
      pos_ += item_length(t[0]);
    } else {
      scratch_.clear();
      own_->step(scratch_);
      put_item(scratch_.data());
      pos_ = own_->position();
    }
  }

  // T on its own meets P (a speculative parse with an item starting at q,
  // its token index qi, after p_literals literals; q >= position() or P
  // has no more items), at most up to end: T parses ahead in bulk, a window
  // at a time (the first short: real data meet within a few items), and
  // the starts of its items are matched against P's. At the first start
  // they share T follows P; T's items before it go out, those after it are
  // dropped.
  void meet_on_its_own(const std::shared_ptr<SegmentParse>& p, uint64_t end, uint64_t q, size_t qi,
                       uint64_t p_literals) {
    uint64_t window = kFirstMeetingWindow;
    while (pos_ < end) {
      const uint64_t until = std::min(end, pos_ + window);
      window *= kMeetingWindowGrowth;
      scratch_.clear();
      const uint64_t literals_before = own_->literals();
      own_->parse_until(until, scratch_);
      uint64_t t = pos_;
      size_t ti = 0;
      uint64_t t_literals = 0;
      for (;;) {
        if (q == t) {
          put_own(ti, t_literals);
          pos_ = t;
          follow(p, qi, p_literals);
          return;
        }
        if (q < t) {
          if (qi == p->tokens.size()) {
            // P ends before T: no meeting any more.
            put_own(scratch_.size(), own_->literals() - literals_before);
            pos_ = own_->position();
            return;
          }
          const uint16_t token = p->tokens[qi];
          q += item_length(token);
          qi += item_tokens(token);
          p_literals += token < kFirstLengthToken;
        } else {
          if (ti == scratch_.size()) break;
          const uint16_t token = scratch_[ti];
          t += item_length(token);
          ti += item_tokens(token);
          t_literals += token < kFirstLengthToken;
        }
      }
      put_own(scratch_.size(), own_->literals() - literals_before);
      pos_ = own_->position();
    }
  }

  // Emits items of T while they start before end.
  void emit_until(uint64_t end) {
    // Items of the speculative parse in one loop, the common case.
    while (pos_ < end && source_ && next_ < source_->tokens.size()) {
      const uint16_t* t = source_->tokens.data() + next_;
      put_item(t);
      next_ += item_tokens(t[0]);
      pos_ += item_length(t[0]);
    }
    if (pos_ < end && !own_) emit_one();  // starts the parse of its own
    if (pos_ < end) {
      // The parse of its own, in bulk.
      scratch_.clear();
      const uint64_t literals_before = own_->literals();
      own_->parse_until(end, scratch_);
      put_own(scratch_.size(), own_->literals() - literals_before);
      pos_ = own_->position();
    }
  }

  void finish() {
    writer_.put(kFirstLengthToken);
    writer_.put(static_cast<uint16_t>(max_offset_ + 1));
    writer_.flush();
  }

 private:
  void put_item(const uint16_t* t) {
    writer_.put(t[0]);
    if (t[0] < kFirstLengthToken) {
      ++counts_.literals;
    } else {
      writer_.put(t[1]);
      ++counts_.matches;
    }
  }

  // The first count tokens of T's own parse, `literals` of them literals.
  void put_own(size_t count, uint64_t literals) {
    writer_.put_all(scratch_.data(), count);
    counts_.literals += static_cast<int64_t>(literals);
    counts_.matches += static_cast<int64_t>((count - literals) / 2);
  }

  Finders& finders_;
  TokenWriter writer_;
  const unsigned char* input_;
  uint64_t size_;
  int32_t max_length_;
  int32_t max_offset_;
  uint64_t pos_ = 0;
  ItemCounts counts_;
  std::shared_ptr<SegmentParse> source_;
  size_t next_ = 0;
  std::unique_ptr<ItemParser> own_;
  Tokens scratch_;
};

// Every submitted parse is waited for before the segment table goes, also
// when a failure unwinds.
class SettleAll {
 public:
  explicit SettleAll(std::vector<Task>& tasks) : tasks_(tasks) {}
  ~SettleAll() {
    for (Task& task : tasks_) task.settle();
  }

 private:
  std::vector<Task>& tasks_;
};

}  // namespace

bool parallel_parse_pays(uint64_t size, int32_t max_offset) {
  return max_offset >= 1 && size >= kParallelParseMinimum && threads_for(size) > 1;
}

ItemCounts parallel_parse(std::ostream& out, const unsigned char* input, uint64_t size,
                          int32_t max_length, int32_t max_offset, uint64_t segment_bytes,
                          uint64_t overrun_bytes) {
  // The threads the input pays for, and the segments in flight (each holds
  // up to 512 KiB of tokens).
  const unsigned threads = threads_for(size);
  use_threads(threads);
  const uint64_t in_flight = kSegmentsPerThread * threads + kSpareSegments;
  // The end of the input is cut into segments of a quarter of the length,
  // kSegmentsPerThread per thread, so that the threads run out of work
  // within a short parse of each other: the last parses finish the run, and
  // long ones left the others waiting for up to a whole segment's parse.
  const uint64_t short_bytes = std::max<uint64_t>(1, segment_bytes / kShortSegmentDivisor);
  const uint64_t tail_bytes = std::min(size, kSegmentsPerThread * threads * short_bytes);
  const uint64_t long_segments = (size - tail_bytes) / segment_bytes;
  const uint64_t long_end = long_segments * segment_bytes;
  const uint64_t segments =
      std::max<uint64_t>(1, long_segments + (size - long_end + short_bytes - 1) / short_bytes);
  auto segment_start = [&](uint64_t k) {
    if (k <= long_segments) return k * segment_bytes;
    return std::min(long_end + (k - long_segments) * short_bytes, size);
  };

  // Declared first, so that they outlive every parse and task. A finder for
  // each thread's parse and for the true parse's own; a token slot for each
  // segment in flight, the one being stitched and the one the true parse
  // still follows.
  Finders finders(static_cast<size_t>(thread_count()) + 1, input, size, max_length, max_offset);
  TokenSlots token_slots(std::min(segments, in_flight) + 2, segment_bytes + overrun_bytes + 2);
  TokenSpares token_buffers;
  std::vector<std::shared_ptr<SegmentParse>> parses(segments);
  std::vector<Task> tasks(segments);
  const SettleAll settle(tasks);
  Finders* const parse_finders = &finders;
  auto run_parse = [=](SegmentParse& parse) {
    ItemParser parser(input, size, max_length, max_offset, parse.start, *parse_finders);
    // At most a token per byte and two more; pages never written cost nothing.
    parse.tokens.reserve(parse.limit - parse.start + 2);
    parser.parse_until(parse.next_start, parse.tokens);
    parse.inner_tokens = parse.tokens.size();
    parse.inner_literals = parser.literals();
    parse.inner_end = parser.position();
    parser.parse_until(parse.limit, parse.tokens);
  };
  // Where segment k's parse starts, given where the true parse stands: at
  // the segment's first byte, or up to Max_Length - 1 bytes later, where the
  // true parse will have an item if it goes on with items of Max_Length
  // bytes from there. On runs and periodic data (every item a longest
  // match) the true parse then meets the segment's parse where it starts,
  // however far ahead it was launched; parses from the first byte emit the
  // same long matches at a fixed phase from the true parse's and never meet
  // it. Elsewhere the parse meets the true one within a few items from
  // either start, so the shift costs nothing.
  auto parse_start = [&](uint64_t k, uint64_t true_position) {
    const uint64_t first = segment_start(k);
    const uint64_t next = segment_start(k + 1);
    if (first == 0) return first;
    const auto length = static_cast<uint64_t>(max_length);
    // The first item is a literal (there is no history yet), so T has an
    // item at 1 whatever follows: on an input that starts with a run or a
    // short period, the first segments launched are in phase too.
    true_position = std::max<uint64_t>(true_position, 1);
    const uint64_t aligned =
        true_position >= first
            ? true_position
            : true_position + (first - true_position + length - 1) / length * length;
    return aligned < next && aligned - first < length ? aligned : first;
  };
  // A claimed parse, its failure kept for the stitch.
  auto run_claimed = [run_parse](SegmentParse& parse) noexcept {
    try {
      run_parse(parse);
    } catch (...) {
      parse.failure = std::current_exception();
    }
    parse.parsed.store(true, std::memory_order_release);
    parse.parsed.notify_all();
  };
  auto launch = [&](uint64_t k, uint64_t true_position) {
    if (k >= segments) return;
    auto parse = std::make_shared<SegmentParse>(token_buffers, token_slots);
    parse->start = parse_start(k, true_position);
    parse->next_start = segment_start(k + 1);
    parse->limit = std::min(segment_start(k + 1) + overrun_bytes, size);
    parses[k] = parse;
    tasks[k] = submit([parse, run_claimed] {
      if (parse->claimed.exchange(true)) return;  // the stitching thread took it
      run_claimed(*parse);
    });
  };
  // Parses are launched up to in_flight segments ahead of the stitch. While
  // T goes on with a parse of its own (the speculative ones did not meet
  // it), only the segment after next is parsed ahead, as a probe for the
  // meeting, and after each probe that failed to meet T only every second,
  // fourth, ... up to every kWidestProbeStride-th segment: periodic data
  // then costs little more than the sequential parse.
  constexpr uint64_t kWidestProbeStride = 16;
  uint64_t stride = 1;
  auto launch_ahead = [&](uint64_t from, uint64_t ahead, uint64_t every, uint64_t true_position) {
    for (uint64_t s = from; s < std::min(segments, ahead); ++s) {
      if (!tasks[s].valid() && s % every == 0) launch(s, true_position);
    }
  };

  TrueParse parse(out, input, size, max_length, max_offset, finders);
  uint64_t unclaimed_from = 0;  // launched segments before it are all claimed
  for (uint64_t k = 0; k < segments; ++k) {
    if (parse.on_its_own()) {
      launch_ahead(k + 2, k + 3, stride, parse.position());
    } else {
      stride = 1;
      launch_ahead(k, k + in_flight, 1, parse.position());
    }
    std::shared_ptr<SegmentParse> p = std::move(parses[k]);
    if (parse.on_its_own() && (!p || !p->parsed.load(std::memory_order_acquire))) {
      // The probe is not ready, or there is none: T's own parse goes on
      // through this segment rather than waiting (a meeting is only ever a
      // shortcut). A probe no thread has taken up is not run at all.
      if (p) p->claimed.exchange(true);
      parse.emit_until(segment_start(k + 1));
      progress_add(segment_start(k + 1) - segment_start(k));
      continue;
    }
    if (!p->claimed.exchange(true)) {
      run_parse(*p);  // its failure, if any, is the first in order
    } else {
      // While a pool thread parses it, the first later segment no thread
      // has taken up is parsed here.
      unclaimed_from = std::max(unclaimed_from, k + 1);
      while (!p->parsed.load(std::memory_order_acquire)) {
        while (unclaimed_from < segments && parses[unclaimed_from] &&
               parses[unclaimed_from]->claimed.load(std::memory_order_relaxed)) {
          ++unclaimed_from;
        }
        SegmentParse* const later =
            unclaimed_from < segments ? parses[unclaimed_from].get() : nullptr;
        if (later == nullptr) {
          p->parsed.wait(false, std::memory_order_acquire);
          break;
        }
        if (!later->claimed.exchange(true)) run_claimed(*later);
      }
      if (p->failure) std::rethrow_exception(p->failure);
    }
    // T has emitted every item that starts before this segment. Walk P's
    // items beside T's until one starts where T stands (see the invariant
    // above); if none does, T keeps its own source through this segment.
    uint64_t q = p->start;
    size_t qi = 0;
    uint64_t literals_before = 0;
    for (;;) {
      if (q == parse.position()) {
        parse.follow(p, qi, literals_before);
        break;
      }
      if (q < parse.position()) {
        if (qi == p->tokens.size()) break;
        const uint16_t t = p->tokens[qi];
        q += item_length(t);
        qi += item_tokens(t);
        literals_before += t < kFirstLengthToken;
      } else if (parse.on_its_own()) {
        parse.meet_on_its_own(p, segment_start(k + 1), q, qi, literals_before);
        break;
      } else {
        parse.emit_one();
      }
    }
    p.reset();
    if (parse.on_its_own()) stride = std::min(2 * stride, kWidestProbeStride);
    parse.emit_until(segment_start(k + 1));
    progress_add(segment_start(k + 1) - segment_start(k));
  }
  parse.emit_until(size);
  parse.finish();
  return parse.counts();
}

}  // namespace vrel::lz77_detail
