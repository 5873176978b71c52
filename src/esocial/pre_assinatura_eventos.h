// Pre-signing: the load step of unsigned events (AssinarEValidarEvento) run
// ahead of the command's road on a small pool of worker threads, each with a
// DocSSL of its own sharing the command's opened key. The road takes each
// outcome when it reaches the event (Retirar), so every effect keeps its
// place and its bytes, and a failure is raised again at that event's turn.
// A text nobody scheduled, or one the workers have not started, is signed on
// the command's thread as before.
//
// Owns its workers and their DocSSL copies; the key they share stays alive
// through them. Scheduled and taken from one thread (the command's).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "esocial/assinatura_evento.h"

namespace orvo {

class PreAssinaturaEventos {
 public:
  // Criar starts `trabalhadores` (at least 1) workers signing with copies of
  // the context's DocSSL; null when its key cannot be shared (not open, or
  // not held in software). `proprio` signs on the command's thread.
  static std::unique_ptr<PreAssinaturaEventos> Criar(const ContextoAssinatura& proprio, unsigned trabalhadores);

 private:
  struct Chave {
    explicit Chave() = default;
  };

 public:
  PreAssinaturaEventos(Chave, ContextoAssinatura proprio, std::vector<std::unique_ptr<DocSSL>> copias);
  // Drops what is still queued and waits for the steps running.
  ~PreAssinaturaEventos();
  PreAssinaturaEventos(const PreAssinaturaEventos&) = delete;
  PreAssinaturaEventos& operator=(const PreAssinaturaEventos&) = delete;

  // Agendar queues the step for `texto` (engine text form), tagged with the
  // batch it belongs to.
  void Agendar(std::string texto, std::size_t lote);

  // Retirar returns the outcome for the first queued `texto` not taken yet,
  // waiting for a worker running it, or running it on this thread when no
  // worker has started it. Empty when no such text is queued.
  std::optional<EventoAssinado> Retirar(const std::string& texto);

  // Descartar drops every step of batch `lote` not taken yet; steps running
  // finish on their worker and their outcome is dropped.
  void Descartar(std::size_t lote);

  // Pendentes is the number of steps queued, running or done, not taken.
  std::size_t Pendentes() const;

 private:
  enum class Estado { fila, executando, pronto };
  struct Tarefa {
    std::string texto;
    std::size_t lote = 0;
    Estado estado = Estado::fila;
    EventoAssinado saida;
  };

  void Trabalhar(const ContextoAssinatura& contexto);

  ContextoAssinatura proprio_;
  std::vector<std::unique_ptr<DocSSL>> copias_;  // one per worker
  std::vector<ContextoAssinatura> contextos_;
  mutable std::mutex mutex_;
  std::condition_variable trabalho_;             // a step was queued, or stop
  std::condition_variable pronto_;               // a step finished
  std::deque<std::shared_ptr<Tarefa>> tarefas_;  // in the order scheduled
  bool parar_ = false;
  std::vector<std::thread> trabalhadores_;
};

}  // namespace orvo
