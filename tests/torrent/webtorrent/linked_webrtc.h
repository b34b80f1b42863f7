/*
 * Matches offers to answers by offer id, since the session descriptions are the same fixed text
 * for all of them. Making an offer or an answer parks one side under its id; SetRemoteDescription
 * on the offering connection then takes both sides out and starts a thread that connects them and
 * runs their open handlers. mu_ guards the two maps, the thread list and the counter. Offering
 * connections hold a plain pointer to the factory, so it must outlive any use of them.
 */
#pragma once
// A WebRTC stack for engine tests: an offer and the answer to it, made by the same factory, are
// joined by a loopback TCP connection once the offering side takes the answer, and each side's
// open handler gets one end as its data channel.

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "torrent/webtorrent/webrtc/webrtc.h"

namespace torrent::webtorrent::testing {

class ConnChannel final : public DataChannelConn {
 public:
  explicit ConnChannel(net::ConnPtr c) : c_(std::move(c)) {}
  io::IoResult Read(std::span<std::uint8_t> buf) override { return c_->Read(buf); }
  io::IoResult Write(std::span<const std::uint8_t> buf) override { return c_->Write(buf); }
  Error Close() override { return c_->Close(); }
  net::AddrPtr LocalAddr() const override { return c_->LocalAddr(); }
  net::AddrPtr RemoteAddr() const override { return c_->RemoteAddr(); }
  void SetReadDeadline(net::Clock::time_point t) override { c_->SetReadDeadline(t); }
  void SetWriteDeadline(net::Clock::time_point t) override { c_->SetWriteDeadline(t); }
  // TCP keeps no message boundaries, so a message here is whatever one read returns, at most 16384
  // bytes. The error is passed on only when no bytes came with it.
  Result<Message> ReadDataChannel() override {
    Message m;
    m.data.resize(16384);
    const auto r = c_->Read(m.data);
    if (r.n == 0) return std::unexpected(r.err);
    m.data.resize(r.n);
    return m;
  }
  Error WriteDataChannel(std::span<const std::uint8_t> data, bool) override { return c_->Write(data).err; }

 private:
  net::ConnPtr c_;
};

class LinkedFactory final : public PeerConnectionFactory {
 public:
  // The threads are swapped out under the lock but joined without it: an open handler still
  // running may call back into the factory and need mu_, and joining with it held would deadlock.
  ~LinkedFactory() override {
    std::vector<std::thread> ts;
    {
      std::lock_guard l(mu_);
      ts.swap(threads_);
    }
    for (auto& t : ts) t.join();
  }

  Result<OfferResult> NewOffer(const log::Logger&, const std::vector<std::string>&, const std::string& offerId,
                               const infohash::T& infoHash, OnDataChannelOpen onOpen) override {
    auto pc = std::make_shared<linkedPc>(this, offerId);
    std::lock_guard l(mu_);
    offers_[offerId] = {std::move(onOpen), infoHash, pc};
    return OfferResult{pc, SessionDescription{"offer", "linked"}};
  }
  Result<AnswerResult> NewAnsweringPeerConnection(const log::Logger&, const std::vector<std::string>&, const OfferContext& offer,
                                                  OnDataChannelOpen onOpen) override {
    // Without a factory pointer, SetRemoteDescription on the answering side does nothing; only the
    // offering side starts a link.
    auto pc = std::make_shared<linkedPc>(nullptr, offer.Id);
    std::lock_guard l(mu_);
    answers_[offer.Id] = {std::move(onOpen), offer.InfoHash, pc};
    return AnswerResult{pc, SessionDescription{"answer", "linked"}};
  }

  int channelsOpened() {
    std::lock_guard l(mu_);
    return opened_;
  }

 private:
  struct side {
    OnDataChannelOpen onOpen;
    infohash::T infoHash;
    PeerConnectionPtr pc;
  };
  class linkedPc final : public PeerConnection {
   public:
    linkedPc(LinkedFactory* f, std::string offerId) : f_(f), offerId_(std::move(offerId)) {}
    Error SetRemoteDescription(const SessionDescription&) override {
      if (f_) f_->link(offerId_);
      return {};
    }
    Result<CandidatePair> GetSelectedIceCandidatePair() const override { return std::unexpected(ostrim::NewError("none")); }
    Error Close() override { return {}; }

   private:
    LinkedFactory* f_;
    std::string offerId_;
  };

  void link(const std::string& offerId) {
    std::lock_guard l(mu_);
    const auto o = offers_.find(offerId);
    const auto a = answers_.find(offerId);
    // Nothing is erased unless both sides are there, so an early call leaves a lone offer waiting.
    // A repeated call finds the pair gone and does nothing.
    if (o == offers_.end() || a == answers_.end()) return;
    // Copied before the erases, which invalidate the iterators. The thread takes its own copies
    // and needs neither the maps nor the lock.
    side offerer = o->second, answerer = a->second;
    offers_.erase(o);
    answers_.erase(a);
    ++opened_;
    // Open handlers run on the stack's own thread, never on the caller's.
    threads_.emplace_back([offerer, answerer, offerId] {
      auto l = net::ListenTCP("tcp4", "127.0.0.1", 0);
      if (!l) return;
      const auto addr = (*l)->Addr()->ipPort();
      // Dialling before accepting works on one thread, because the listening socket's backlog
      // completes the connection.
      auto dialed = net::DialTCP(ostrim::Context::Background(), addr->first, addr->second);
      auto accepted = (*l)->Accept();
      (void)(*l)->Close();
      if (!dialed || !accepted) return;
      // The flag is true for the side that made the offer and false for the side that answered.
      offerer.onOpen(std::make_shared<ConnChannel>(*dialed), DataChannelContext{offerId, true, offerer.infoHash, offerer.pc});
      answerer.onOpen(std::make_shared<ConnChannel>(*accepted), DataChannelContext{offerId, false, answerer.infoHash, answerer.pc});
    });
  }

  std::mutex mu_;
  std::map<std::string, side> offers_;
  std::map<std::string, side> answers_;
  std::vector<std::thread> threads_;
  int opened_ = 0;
};

}  // namespace torrent::webtorrent::testing
