/*
 * Signs and validates event texts on worker threads while the calling thread goes on, sharing one
 * task deque guarded by one mutex. Agendar adds a task in state fila, a worker in Trabalhar moves
 * it to executando and then pronto, and Retirar removes it and hands over its outcome. Finished
 * outcomes wait in the deque until they are taken, discarded or dropped by the destructor.
 */
#include "esocial/pre_assinatura_eventos.h"

#include <algorithm>

#include "security/doc_ssl.h"

namespace orvo {

std::unique_ptr<PreAssinaturaEventos> PreAssinaturaEventos::Criar(const ContextoAssinatura& proprio,
                                                                  unsigned trabalhadores) {
  std::vector<std::unique_ptr<DocSSL>> copias;
  for (unsigned i = 0; i < std::max(trabalhadores, 1u); ++i) {
    std::unique_ptr<DocSSL> copia = proprio.ssl->CopiaParaAssinar();
    if (!copia) return nullptr;
    copias.push_back(std::move(copia));
  }
  return std::make_unique<PreAssinaturaEventos>(Chave(), proprio, std::move(copias));
}

PreAssinaturaEventos::PreAssinaturaEventos(Chave, ContextoAssinatura proprio,
                                           std::vector<std::unique_ptr<DocSSL>> copias)
    : proprio_(std::move(proprio)), copias_(std::move(copias)) {
  for (const auto& copia : copias_) {
    ContextoAssinatura contexto = proprio_;
    contexto.ssl = copia.get();
    contextos_.push_back(std::move(contexto));
  }
  // Threads start only after contextos_ is complete: each keeps a reference to its element, which
  // a later push_back could move.
  for (const ContextoAssinatura& contexto : contextos_) {
    trabalhadores_.emplace_back([this, &contexto] { Trabalhar(contexto); });
  }
}

PreAssinaturaEventos::~PreAssinaturaEventos() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    parar_ = true;
    // A worker in the middle of a signature holds its own shared_ptr, so its task outlives this
    // clear.
    tarefas_.clear();
  }
  trabalho_.notify_all();
  for (std::thread& t : trabalhadores_) t.join();
}

void PreAssinaturaEventos::Agendar(std::string texto, std::size_t lote) {
  auto tarefa = std::make_shared<Tarefa>();
  tarefa->texto = std::move(texto);
  tarefa->lote = lote;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tarefas_.push_back(std::move(tarefa));
  }
  trabalho_.notify_one();
}

void PreAssinaturaEventos::Trabalhar(const ContextoAssinatura& contexto) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    std::shared_ptr<Tarefa> tarefa;
    trabalho_.wait(lock, [&] {
      if (parar_) return true;
      auto it = std::find_if(tarefas_.begin(), tarefas_.end(),
                             [](const std::shared_ptr<Tarefa>& t) { return t->estado == Estado::fila; });
      if (it == tarefas_.end()) return false;
      tarefa = *it;
      return true;
    });
    if (parar_) return;
    tarefa->estado = Estado::executando;
    // Signing with the mutex held would block Agendar and Retirar for its whole length; the state
    // executando keeps other workers off the task meanwhile.
    lock.unlock();
    EventoAssinado saida = AssinarEValidarEvento(contexto, tarefa->texto, "");
    lock.lock();
    tarefa->saida = std::move(saida);
    tarefa->estado = Estado::pronto;
    pronto_.notify_all();
  }
}

std::optional<EventoAssinado> PreAssinaturaEventos::Retirar(const std::string& texto) {
  std::unique_lock<std::mutex> lock(mutex_);
  // With the same text queued twice, the first call takes the earlier task and the second call the
  // later one.
  auto it = std::find_if(tarefas_.begin(), tarefas_.end(),
                         [&](const std::shared_ptr<Tarefa>& t) { return t->texto == texto; });
  if (it == tarefas_.end()) return std::nullopt;
  std::shared_ptr<Tarefa> tarefa = *it;
  tarefas_.erase(it);
  // The task left the deque under the lock, so no worker can pick it up once the lock is released.
  if (tarefa->estado == Estado::fila) {
    lock.unlock();
    return AssinarEValidarEvento(proprio_, tarefa->texto, "");
  }
  pronto_.wait(lock, [&] { return tarefa->estado == Estado::pronto; });
  return std::move(tarefa->saida);
}

void PreAssinaturaEventos::Descartar(std::size_t lote) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase_if(tarefas_, [lote](const std::shared_ptr<Tarefa>& t) { return t->lote == lote; });
}

std::size_t PreAssinaturaEventos::Pendentes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tarefas_.size();
}

}  // namespace orvo
