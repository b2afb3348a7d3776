#pragma once
// The dictionary order rule written plainly, and a fixed random sequence,
// shared by the tests that check tables against the rule.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "script/vm/hash_table.h"

namespace BrackwenScript::Script::Runtime::Testing {

// Fixed sequence whatever the standard library: no distributions.
struct SplitMix {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool percent(std::size_t p) { return below(100) < p; }
};

// The order rule written plainly: buckets of (key id, value) in insertion
// order, bucket = hash & (count - 1), the count doubling past one entry per
// bucket, each bucket split in place.
class OrderModel {
public:
    using Entry = std::pair<std::size_t, std::int64_t>;

    explicit OrderModel(const std::vector<std::uint64_t>& hashes) : hashes_(&hashes) { reset(); }

    void reset() {
        buckets_.assign(kHashTableInitialBuckets, {});
        size_ = 0;
    }
    void clear() {
        for (auto& b : buckets_) b.clear();
        size_ = 0;
    }
    // Whether an entry was inserted.
    bool set(std::size_t key, std::int64_t value) {
        if (Entry* e = find(key)) {
            e->second = value;
            return false;
        }
        if (size_ + 1 > buckets_.size()) grow();
        buckets_[bucketOf(key)].emplace_back(key, value);
        ++size_;
        return true;
    }
    bool erase(std::size_t key) {
        auto& b = buckets_[bucketOf(key)];
        for (auto it = b.begin(); it != b.end(); ++it) {
            if (it->first == key) {
                b.erase(it);
                --size_;
                return true;
            }
        }
        return false;
    }
    Entry* find(std::size_t key) {
        for (Entry& e : buckets_[bucketOf(key)]) {
            if (e.first == key) return &e;
        }
        return nullptr;
    }
    std::vector<Entry> order() const {
        std::vector<Entry> out;
        for (const auto& b : buckets_) out.insert(out.end(), b.begin(), b.end());
        return out;
    }
    // The entry a walk reaches after `key`'s, if any.
    std::optional<Entry> after(std::size_t key) const {
        const auto all = order();
        for (std::size_t i = 0; i + 1 < all.size(); ++i) {
            if (all[i].first == key) return all[i + 1];
        }
        return std::nullopt;
    }
    std::size_t bucketCount() const { return buckets_.size(); }
    std::size_t size() const { return size_; }

private:
    std::size_t bucketOf(std::size_t key) const { return (*hashes_)[key] & (buckets_.size() - 1); }
    void grow() {
        const std::size_t old = buckets_.size();
        std::vector<std::vector<Entry>> fresh(old * 2);
        for (std::size_t i = 0; i < old; ++i) {
            for (const Entry& e : buckets_[i]) fresh[((*hashes_)[e.first] & old) != 0 ? i + old : i].push_back(e);
        }
        buckets_ = std::move(fresh);
    }

    const std::vector<std::uint64_t>* hashes_;
    std::vector<std::vector<Entry>> buckets_;
    std::size_t size_ = 0;
};

}  // namespace BrackwenScript::Script::Runtime::Testing
