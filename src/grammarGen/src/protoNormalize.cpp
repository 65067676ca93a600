#include "memManagement.h"
#include "protoGrammars.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

/* Normalization of a proto-grammar (EXI 1.0 §8.5.4.2).
 *
 * Eliminating the productions without terminal (§8.5.4.2.1) gives each
 * rule the productions of every rule it reaches through empty transitions;
 * merging two productions of one rule with the same terminal (§8.5.4.2.2)
 * gives a union rule that accepts what both targets accept, and so on for
 * the union rules. Both steps together are the subset construction: a
 * normalized rule is a set of proto rules closed under empty transitions,
 * and the productions of one terminal from that set lead to the closure of
 * their targets. Rules that accept the same continuations are then one rule,
 * which is what an EXI processor sees of the grammar (the event codes of
 * every state), except where §8.5.4.4 treats rules differently: the start
 * rule (xsi:type and xsi:nil) and the start-tag rules up to the content
 * index, which are never merged with content rules. */

namespace {

/* Union rules are sets of proto rules. A hostile schema can make the sets
 * large (an optional, nullable group repeated n times gives n sets of about
 * n members each) or many; these bounds stop the construction with
 * VORX_OUT_OF_BOUND_BUFFER after at most 16 MB of sets and some 8 million
 * steps (a rule or production visited), far beyond what real schemas need:
 * a choice of 500 elements repeated without bound takes about 1.5 million. */
const size_t MAX_SUBSET_ENTRIES = (size_t)1 << 22;
const uint64_t MAX_WORK = (uint64_t)1 << 23;

/* A growable array of plain records. */
template <typename T>
struct Buf
{
    T* data = nullptr;
    size_t count = 0;
    size_t cap = 0;

    Buf() = default;
    Buf(const Buf&) = delete;
    Buf& operator=(const Buf&) = delete;
    ~Buf() { memFree(data); }

    bool reserve(size_t n)
    {
        if (n <= cap)
            return true;
        size_t c = cap != 0 ? cap : 16;
        while (c < n) {
            if (c > SIZE_MAX / 2 / sizeof(T))
                return false;
            c *= 2;
        }
        T* d = static_cast<T*>(memReallocate(data, c * sizeof(T)));
        if (d == nullptr)
            return false;
        data = d;
        cap = c;
        return true;
    }
    bool push(const T& v)
    {
        if (count == cap && !reserve(count + 1))
            return false;
        data[count++] = v;
        return true;
    }
    bool resize(size_t n, const T& fill)
    {
        if (!reserve(n))
            return false;
        for (size_t i = count; i < n; i++)
            data[i] = fill;
        count = n;
        return true;
    }
    T& operator[](size_t i) { return data[i]; }
    const T& operator[](size_t i) const { return data[i]; }
};

#define CHECK_ALLOC(ok)                              \
    do {                                             \
        if (!(ok))                                   \
            return VORX_MEMORY_ALLOCATION_ERROR;     \
    } while (0)

enum ProdKind : uint8_t
{
    KIND_TERMINAL,
    KIND_EE,
    KIND_EMPTY
};

/* One production of the proto-grammar, flattened. */
struct NfaProd
{
    const Production* prod;
    uint64_t key;    // schema order, then place in the rule
    uint32_t label;  // the terminal
    uint32_t target;
    ProdKind kind;
};

struct Label
{
    EventType event;
    SmallIndex uriId;
    Index lnId;
};

/* A normalized rule under construction: a closed set of proto rules, kept
 * as those of its rules that hold a terminal or EE (the others, reached and
 * left by empty transitions only, add nothing to what the set accepts). */
struct State
{
    size_t subsetStart;
    uint32_t subsetSize;
    uint32_t transStart;
    uint32_t transCount;
    uint64_t hash;
    bool hasEE;
    bool startTag;
};

struct Transition
{
    const Production* prod;  // the production that stands for the merged ones
    uint64_t key;
    uint32_t label;
    uint32_t to;
};

/* A terminal production of a set being expanded. */
struct Item
{
    uint64_t key;
    const Production* prod;
    uint32_t label;
    uint32_t target;
};

uint64_t hashSubset(const uint32_t* s, size_t n)
{
    uint64_t h = 1469598103934665603ULL;
    for (size_t i = 0; i < n; i++) {
        h ^= s[i];
        h *= 1099511628211ULL;
    }
    return h;
}

uint64_t hashLabel(const Label& l)
{
    uint64_t h = (uint64_t)l.event * 0x9E3779B97F4A7C15ULL;
    h ^= (uint64_t)l.uriId + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2);
    h ^= (uint64_t)l.lnId + 0x85EBCA77C2B2AE63ULL + (h << 6) + (h >> 2);
    return h;
}

/* Open-addressing slots over the ids firstId to entries - 1 of a table
 * (id + 1; 0 is free), grown to keep at most half of them in use. */
template <typename HashOfId>
bool makeRoomInSlots(Buf<uint32_t>& slots, size_t firstId, size_t entries, HashOfId hashOfId)
{
    if ((entries + 1) * 2 <= slots.count)
        return true;
    Buf<uint32_t> grown;
    const size_t size = slots.count == 0 ? 64 : slots.count * 2;
    if (!grown.resize(size, 0))
        return false;
    for (size_t i = firstId; i < entries; i++) {
        size_t at = hashOfId(i) & (size - 1);
        while (grown[at] != 0)
            at = (at + 1) & (size - 1);
        grown[at] = (uint32_t)i + 1;
    }
    std::swap(slots.data, grown.data);
    std::swap(slots.count, grown.count);
    std::swap(slots.cap, grown.cap);
    return true;
}

/* The slot of the id whose entry isId accepts, or the free slot where it
 * belongs. */
template <typename IsId>
size_t findSlot(const Buf<uint32_t>& slots, uint64_t hash, IsId isId)
{
    const size_t mask = slots.count - 1;
    size_t at = hash & mask;
    while (slots[at] != 0 && !isId(slots[at] - 1))
        at = (at + 1) & mask;
    return at;
}

class Normalizer
{
public:
    explicit Normalizer(ProtoGrammar* pg) : pg_(pg) {}

    errorCode run();

private:
    errorCode flatten();
    errorCode internLabel(const Production* p, uint32_t* label);
    errorCode closure(const uint32_t* seeds, size_t n);
    errorCode findOrAddState(uint32_t* state);
    errorCode expandState(uint32_t s);
    errorCode minimize();
    errorCode emit();
    bool spend(uint64_t work)
    {
        work_ += work;
        return work_ <= MAX_WORK;
    }
    bool transitionBefore(const Transition& a, const Transition& b) const;
    bool signatureBefore(uint32_t a, uint32_t b) const;

    ProtoGrammar* pg_;
    uint64_t work_ = 0;

    /* The proto-grammar, flattened. */
    Buf<NfaProd> prods_;
    Buf<size_t> ruleStart_;
    Buf<Label> labels_;
    Buf<uint32_t> labelSlots_;  // label id + 1; 0 is free

    /* Closure scratch. */
    Buf<uint32_t> mark_;
    uint32_t generation_ = 0;
    Buf<uint32_t> stack_;
    Buf<uint32_t> closed_;
    Buf<uint32_t> kernel_;     // the rules of closed_ that hold a terminal or EE
    Buf<bool> hasTerminals_;   // per proto rule
    Buf<uint32_t> startSet_;   // the whole closure of the start
    Buf<uint32_t> stateOfTarget_;  // per proto rule: the state its closure is, once known

    /* The normalized rules. */
    Buf<uint32_t> pool_;
    Buf<State> states_;
    Buf<uint32_t> stateSlots_;  // state id + 1; 0 is free
    Buf<Transition> trans_;
    Buf<Item> items_;
    Buf<uint32_t> seeds_;
    uint32_t contentState_ = 0;

    /* Minimization: the block of every state. */
    Buf<uint32_t> block_;
    uint32_t blockCount_ = 0;
};

errorCode Normalizer::internLabel(const Production* p, uint32_t* label)
{
    const Label l{GET_PROD_EXI_EVENT(p->content), p->qnameId.uriId, p->qnameId.lnId};
    CHECK_ALLOC(makeRoomInSlots(labelSlots_, 0, labels_.count, [this](size_t i) { return hashLabel(labels_[i]); }));
    const size_t at = findSlot(labelSlots_, hashLabel(l), [this, &l](uint32_t id) {
        const Label& other = labels_[id];
        return other.event == l.event && other.uriId == l.uriId && other.lnId == l.lnId;
    });
    if (labelSlots_[at] != 0) {
        *label = labelSlots_[at] - 1;
        return VORX_OK;
    }
    CHECK_ALLOC(labels_.push(l));
    labelSlots_[at] = (uint32_t)labels_.count;
    *label = (uint32_t)labels_.count - 1;
    return VORX_OK;
}

errorCode Normalizer::flatten()
{
    const size_t rules = pg_->count;
    if (rules == 0 || pg_->contentIndex >= rules)
        return VORX_UNEXPECTED_ERROR;
    CHECK_ALLOC(ruleStart_.reserve(rules + 1));
    for (size_t r = 0; r < rules; r++) {
        const ProtoRuleEntry* rule = &pg_->rule[r];
        CHECK_ALLOC(ruleStart_.push(prods_.count));
        uint32_t sePlace = 0;
        for (Index p = 0; p < rule->count; p++) {
            const Production* prod = &rule->prod[p];
            const EventType event = GET_PROD_EXI_EVENT(prod->content);
            const Index target = GET_PROD_NON_TERM(prod->content);
            NfaProd np{prod, 0, 0, 0, KIND_TERMINAL};
            if (event == EVENT_EE) {
                np.kind = KIND_EE;
            } else {
                if (target >= rules)
                    return VORX_UNEXPECTED_ERROR;
                np.target = (uint32_t)target;
                if (event == EVENT_EMPTY_TRANSITION) {
                    np.kind = KIND_EMPTY;
                } else {
                    TRY(internLabel(prod, &np.label));
                    np.key = ((uint64_t)rule->schemaOrder << 32) | sePlace++;
                }
            }
            CHECK_ALLOC(prods_.push(np));
        }
    }
    CHECK_ALLOC(ruleStart_.push(prods_.count));
    CHECK_ALLOC(mark_.resize(rules, 0));
    CHECK_ALLOC(hasTerminals_.resize(rules, false) && stateOfTarget_.resize(rules, UINT32_MAX));
    for (size_t r = 0; r < rules; r++) {
        for (size_t p = ruleStart_[r]; p < ruleStart_[r + 1]; p++)
            hasTerminals_[r] = hasTerminals_[r] || prods_[p].kind != KIND_EMPTY;
    }
    return VORX_OK;
}

/* closed_ = the closure of the seeds under empty transitions (marked with
 * the current generation), kernel_ = its rules with terminals, sorted. */
errorCode Normalizer::closure(const uint32_t* seeds, size_t n)
{
    if (++generation_ == 0) {
        for (size_t i = 0; i < mark_.count; i++)
            mark_[i] = 0;
        generation_ = 1;
    }
    closed_.count = 0;
    stack_.count = 0;
    for (size_t i = 0; i < n; i++) {
        if (mark_[seeds[i]] != generation_) {
            mark_[seeds[i]] = generation_;
            CHECK_ALLOC(stack_.push(seeds[i]));
        }
    }
    while (stack_.count > 0) {
        const uint32_t r = stack_[--stack_.count];
        CHECK_ALLOC(closed_.push(r));
        if (!spend(1 + ruleStart_[r + 1] - ruleStart_[r]))
            return VORX_OUT_OF_BOUND_BUFFER;
        for (size_t p = ruleStart_[r]; p < ruleStart_[r + 1]; p++) {
            const NfaProd& np = prods_[p];
            if (np.kind == KIND_EMPTY && mark_[np.target] != generation_) {
                mark_[np.target] = generation_;
                CHECK_ALLOC(stack_.push(np.target));
            }
        }
    }
    kernel_.count = 0;
    for (size_t i = 0; i < closed_.count; i++) {
        if (hasTerminals_[closed_[i]])
            CHECK_ALLOC(kernel_.push(closed_[i]));
    }
    std::sort(kernel_.data, kernel_.data + kernel_.count);
    return VORX_OK;
}

/* The state for the set in closed_, created when it is new. The start is
 * the first state and is met again only as exactly the same set (an
 * attribute wildcard leads back to it): a set that merely accepts the same
 * is another rule, as the start rule differs from all others in EXI 1.0
 * §8.5.4.4. Any other set is identified by its rules with terminals and
 * whether it belongs to the start tag. */
errorCode Normalizer::findOrAddState(uint32_t* state)
{
    bool startTag = false;
    for (size_t i = 0; i < closed_.count && !startTag; i++)
        startTag = closed_[i] <= pg_->contentIndex;
    if (states_.count > 0 && closed_.count == startSet_.count &&
        std::all_of(startSet_.data, startSet_.data + startSet_.count,
                    [this](uint32_t r) { return mark_[r] == generation_; })) {
        *state = 0;
        return VORX_OK;
    }
    const uint64_t h = hashSubset(kernel_.data, kernel_.count) ^ (startTag ? 0x5bd1e995ULL : 0);
    size_t at = 0;
    if (states_.count > 0) {
        CHECK_ALLOC(makeRoomInSlots(stateSlots_, 1, states_.count, [this](size_t i) { return states_[i].hash; }));
        at = findSlot(stateSlots_, h, [this, h, startTag](uint32_t id) {
            const State& other = states_[id];
            return other.hash == h && other.startTag == startTag && other.subsetSize == kernel_.count &&
                   std::equal(kernel_.data, kernel_.data + kernel_.count, pool_.data + other.subsetStart);
        });
        if (stateSlots_[at] != 0) {
            *state = stateSlots_[at] - 1;
            return VORX_OK;
        }
    } else {
        CHECK_ALLOC(startSet_.reserve(closed_.count));
        std::copy(closed_.data, closed_.data + closed_.count, startSet_.data);
        startSet_.count = closed_.count;
    }
    if (states_.count >= PROTO_GRAMMAR_MAX_RULES || pool_.count + kernel_.count > MAX_SUBSET_ENTRIES)
        return VORX_OUT_OF_BOUND_BUFFER;
    State s{pool_.count, (uint32_t)kernel_.count, 0, 0, h, false, startTag};
    CHECK_ALLOC(pool_.reserve(pool_.count + kernel_.count));
    std::copy(kernel_.data, kernel_.data + kernel_.count, pool_.data + pool_.count);
    pool_.count += kernel_.count;
    CHECK_ALLOC(states_.push(s));
    if (states_.count > 1)
        stateSlots_[at] = (uint32_t)states_.count - 1 + 1;
    *state = (uint32_t)states_.count - 1;
    return VORX_OK;
}

/* The productions of state s: for each terminal the union of its targets
 * (EXI 1.0 §8.5.4.2.2), represented by its production of lowest schema
 * order. */
errorCode Normalizer::expandState(uint32_t s)
{
    items_.count = 0;
    bool hasEE = false;
    {
        const State& st = states_[s];
        for (uint32_t i = 0; i < st.subsetSize; i++) {
            const uint32_t r = pool_[st.subsetStart + i];
            if (!spend(1 + ruleStart_[r + 1] - ruleStart_[r]))
                return VORX_OUT_OF_BOUND_BUFFER;
            for (size_t p = ruleStart_[r]; p < ruleStart_[r + 1]; p++) {
                const NfaProd& np = prods_[p];
                if (np.kind == KIND_EE)
                    hasEE = true;
                else if (np.kind == KIND_TERMINAL)
                    CHECK_ALLOC(items_.push(Item{np.key, np.prod, np.label, np.target}));
            }
        }
    }
    std::sort(items_.data, items_.data + items_.count, [](const Item& a, const Item& b) {
        if (a.label != b.label)
            return a.label < b.label;
        if (a.key != b.key)
            return a.key < b.key;
        return a.target < b.target;
    });

    const uint32_t transStart = (uint32_t)trans_.count;
    for (size_t i = 0; i < items_.count;) {
        size_t j = i;
        seeds_.count = 0;
        while (j < items_.count && items_[j].label == items_[i].label) {
            CHECK_ALLOC(seeds_.push(items_[j].target));
            j++;
        }
        /* Most terminals have one target; its state is looked up once. */
        const bool single = std::all_of(seeds_.data, seeds_.data + seeds_.count,
                                        [this](uint32_t t) { return t == seeds_[0]; });
        uint32_t to = single ? stateOfTarget_[seeds_[0]] : UINT32_MAX;
        if (to == UINT32_MAX) {
            TRY(closure(seeds_.data, seeds_.count));
            TRY(findOrAddState(&to));
            if (single)
                stateOfTarget_[seeds_[0]] = to;
        }
        CHECK_ALLOC(trans_.push(Transition{items_[i].prod, items_[i].key, items_[i].label, to}));
        i = j;
    }
    State& st = states_[s];
    st.hasEE = hasEE;
    st.transStart = transStart;
    st.transCount = (uint32_t)(trans_.count - transStart);
    std::sort(trans_.data + transStart, trans_.data + trans_.count,
              [this](const Transition& a, const Transition& b) { return transitionBefore(a, b); });
    return VORX_OK;
}

/* A state's transitions in event-code order as far as it depends on the
 * schema: SE(qname) and SE(uri:*) by schema order; the rest by terminal,
 * which fixes their final order too (assignCodes sorts them by name). */
bool Normalizer::transitionBefore(const Transition& a, const Transition& b) const
{
    const EventType ea = labels_[a.label].event;
    const EventType eb = labels_[b.label].event;
    if (ea != eb)
        return ea < eb;
    if ((ea == EVENT_SE_QNAME || ea == EVENT_SE_URI) && a.key != b.key)
        return a.key < b.key;
    return a.label < b.label;
}

/* Orders states by their rules, targets aside: kind of rule, then the
 * productions in event-code order. States that neither precedes look
 * alike. */
bool Normalizer::signatureBefore(uint32_t a, uint32_t b) const
{
    const State& x = states_[a];
    const State& y = states_[b];
    const bool xStart = a == 0, yStart = b == 0;
    if (xStart != yStart)
        return xStart;
    if (x.startTag != y.startTag)
        return x.startTag;
    if (x.hasEE != y.hasEE)
        return x.hasEE;
    if (x.transCount != y.transCount)
        return x.transCount < y.transCount;
    for (uint32_t i = 0; i < x.transCount; i++) {
        const Transition& tx = trans_[x.transStart + i];
        const Transition& ty = trans_[y.transStart + i];
        if (tx.label != ty.label)
            return tx.label < ty.label;
        if (tx.prod->typeId != ty.prod->typeId)
            return tx.prod->typeId < ty.prod->typeId;
    }
    return false;
}

/* A refinable partition (Valmari and Lehtinen, "Efficient minimization of
 * DFAs with partial transition functions", 2008). */
struct Partition
{
    uint32_t sets = 0;
    Buf<uint32_t> elems;  // elements grouped by set
    Buf<uint32_t> loc;    // place of each element in elems
    Buf<uint32_t> setOf;
    Buf<uint32_t> first;  // [first, past) of each set in elems
    Buf<uint32_t> past;

    /* The elements 0 to n-1 in sets of those that `before` does not tell
     * apart. */
    template <typename Before>
    bool init(uint32_t n, Before before)
    {
        if (!(elems.resize(n, 0) && loc.resize(n, 0) && setOf.resize(n, 0) && first.resize(n + 1, 0) &&
              past.resize(n + 1, 0)))
            return false;
        for (uint32_t e = 0; e < n; e++)
            elems[e] = e;
        std::sort(elems.data, elems.data + n, before);
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t e = elems[i];
            if (i == 0 || before(elems[i - 1], e)) {
                if (i > 0)
                    past[sets - 1] = i;
                first[sets++] = i;
            }
            setOf[e] = sets - 1;
            loc[e] = i;
        }
        if (n > 0)
            past[sets - 1] = n;
        return true;
    }
};

struct Splitter
{
    Buf<uint32_t> marked;   // per set
    Buf<uint32_t> touched;  // sets with marked elements

    void mark(Partition& p, uint32_t e)
    {
        const uint32_t s = p.setOf[e];
        const uint32_t i = p.loc[e];
        const uint32_t j = p.first[s] + marked[s];
        p.elems[i] = p.elems[j];
        p.loc[p.elems[i]] = i;
        p.elems[j] = e;
        p.loc[e] = j;
        if (marked[s]++ == 0)
            touched[touched.count++] = s;
    }

    void split(Partition& p)
    {
        while (touched.count > 0) {
            const uint32_t s = touched[--touched.count];
            const uint32_t j = p.first[s] + marked[s];
            if (j == p.past[s]) {
                marked[s] = 0;
                continue;
            }
            const uint32_t z = p.sets;
            if (marked[s] <= p.past[s] - j) {
                p.first[z] = p.first[s];
                p.past[z] = p.first[s] = j;
            } else {
                p.past[z] = p.past[s];
                p.first[z] = p.past[s] = j;
            }
            for (uint32_t i = p.first[z]; i < p.past[z]; i++)
                p.setOf[p.elems[i]] = z;
            marked[s] = 0;
            marked[z] = 0;
            p.sets++;
        }
    }
};

errorCode Normalizer::minimize()
{
    const uint32_t n = (uint32_t)states_.count;
    const uint32_t m = (uint32_t)trans_.count;
    Buf<uint32_t> tail;
    CHECK_ALLOC(tail.resize(m, 0));
    for (uint32_t s = 0; s < n; s++)
        for (uint32_t t = 0; t < states_[s].transCount; t++)
            tail[states_[s].transStart + t] = s;

    /* Blocks: states whose rules look alike. Cords: transitions with the
     * same terminal. */
    Partition blocks, cords;
    CHECK_ALLOC(blocks.init(n, [this](uint32_t x, uint32_t y) { return signatureBefore(x, y); }));
    CHECK_ALLOC(cords.init(m, [this](uint32_t x, uint32_t y) { return trans_[x].label < trans_[y].label; }));

    /* The transitions that lead into each state. */
    Buf<uint32_t> inStart, inTrans;
    CHECK_ALLOC(inStart.resize(n + 1, 0) && inTrans.resize(m, 0));
    for (uint32_t t = 0; t < m; t++)
        inStart[trans_[t].to + 1]++;
    for (uint32_t s = 0; s < n; s++)
        inStart[s + 1] += inStart[s];
    {
        Buf<uint32_t> fill;
        CHECK_ALLOC(fill.resize(n, 0));
        for (uint32_t s = 0; s < n; s++)
            fill[s] = inStart[s];
        for (uint32_t t = 0; t < m; t++)
            inTrans[fill[trans_[t].to]++] = t;
    }

    Splitter splitter;
    const size_t most = (n > m ? n : m) + 1;
    CHECK_ALLOC(splitter.marked.resize(most, 0) && splitter.touched.resize(most, 0));
    splitter.touched.count = 0;

    /* Every cord splits the blocks by which states have its terminal; every
     * block but the first splits the cords by which transitions lead into
     * it, and so on until nothing splits. */
    uint32_t b = 1, c = 0;
    while (c < cords.sets) {
        for (uint32_t i = cords.first[c]; i < cords.past[c]; i++)
            splitter.mark(blocks, tail[cords.elems[i]]);
        splitter.split(blocks);
        c++;
        while (b < blocks.sets) {
            for (uint32_t i = blocks.first[b]; i < blocks.past[b]; i++) {
                const uint32_t s = blocks.elems[i];
                for (uint32_t k = inStart[s]; k < inStart[s + 1]; k++)
                    splitter.mark(cords, inTrans[k]);
            }
            splitter.split(cords);
            b++;
        }
    }

    CHECK_ALLOC(block_.resize(n, 0));
    for (uint32_t s = 0; s < n; s++)
        block_[s] = blocks.setOf[s];
    blockCount_ = blocks.sets;
    return VORX_OK;
}

/* Numbers the blocks and rebuilds pg_ from them: start first, then the
 * start-tag rules, the content rule, the content rules, each group in the
 * order a breadth-first walk from the start reaches it. */
errorCode Normalizer::emit()
{
    const uint32_t none = UINT32_MAX;
    Buf<uint32_t> rep, order, number;
    CHECK_ALLOC(rep.resize(blockCount_, none) && number.resize(blockCount_, none));
    for (uint32_t s = 0; s < states_.count; s++) {
        if (rep[block_[s]] == none)
            rep[block_[s]] = s;
    }
    /* Breadth-first from the start; the content rule is kept when nothing
     * leads to it. */
    Buf<bool> seen;
    CHECK_ALLOC(seen.resize(blockCount_, false));
    CHECK_ALLOC(order.push(block_[0]));
    seen[block_[0]] = true;
    for (size_t i = 0; i < order.count; i++) {
        const State& st = states_[rep[order[i]]];
        for (uint32_t t = 0; t < st.transCount; t++) {
            const uint32_t to = block_[trans_[st.transStart + t].to];
            if (!seen[to]) {
                seen[to] = true;
                CHECK_ALLOC(order.push(to));
            }
        }
    }
    const uint32_t contentBlock = block_[contentState_];
    if (!seen[contentBlock])
        CHECK_ALLOC(order.push(contentBlock));

    uint32_t next = 0;
    number[block_[0]] = next++;
    for (size_t i = 0; i < order.count; i++) {
        const uint32_t blk = order[i];
        if (number[blk] == none && blk != contentBlock && states_[rep[blk]].startTag)
            number[blk] = next++;
    }
    if (number[contentBlock] == none)
        number[contentBlock] = next++;
    for (size_t i = 0; i < order.count; i++) {
        if (number[order[i]] == none)
            number[order[i]] = next++;
    }

    Buf<uint32_t> byNumber;
    CHECK_ALLOC(byNumber.resize(next, 0));
    for (size_t i = 0; i < order.count; i++)
        byNumber[number[order[i]]] = order[i];

    ProtoGrammar result;
    errorCode err = createProtoGrammar(next, &result);
    for (uint32_t k = 0; k < next && err == VORX_OK; k++) {
        const State& st = states_[rep[byNumber[k]]];
        ProtoRuleEntry* rule = nullptr;
        err = addProtoRule(&result, st.transCount + (st.hasEE ? 1 : 0), &rule);
        /* Reverse schema order: assignCodes keeps it among the SE
         * productions, and code 0 stands last. */
        for (uint32_t t = st.transCount; t > 0 && err == VORX_OK; t--) {
            const Transition& tr = trans_[st.transStart + t - 1];
            err = addProduction(rule, GET_PROD_EXI_EVENT(tr.prod->content), tr.prod->typeId, tr.prod->qnameId,
                                number[block_[tr.to]]);
        }
        if (st.hasEE && err == VORX_OK)
            err = addEEProduction(rule);
    }
    if (err != VORX_OK) {
        destroyProtoGrammar(&result);
        TRY(err);
    }
    result.contentIndex = number[contentBlock];
    destroyProtoGrammar(pg_);
    *pg_ = result;
    return VORX_OK;
}

errorCode Normalizer::run()
{
    TRY(flatten());
    const uint32_t start = 0;
    const uint32_t content = pg_->contentIndex;
    uint32_t state = 0;
    TRY(closure(&start, 1));
    TRY(findOrAddState(&state));
    TRY(closure(&content, 1));
    TRY(findOrAddState(&contentState_));
    for (uint32_t s = 0; s < states_.count; s++)
        TRY(expandState(s));
    TRY(minimize());
    TRY(emit());
    return VORX_OK;
}

} // namespace

errorCode normalizeProtoGrammar(ProtoGrammar* pg)
{
    Normalizer normalizer(pg);
    return normalizer.run();
}
