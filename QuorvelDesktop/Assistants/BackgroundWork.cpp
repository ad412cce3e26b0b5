#include "QuorvelDesktop/Assistants/BackgroundWork.h"

#include "Platform/Threads/ThreadName.h"

#include <atomic>

namespace quorvel {

struct ThreadBackgroundWork::Job {
    std::thread thread;
    std::atomic<bool> done{false};
};

ThreadBackgroundWork::~ThreadBackgroundWork() {
    std::vector<Job*> jobs;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        jobs.swap(jobs_);
    }
    for (Job* job : jobs) {
        job->thread.join();
        delete job;
    }
}

void ThreadBackgroundWork::start(std::function<void()> work) {
    std::vector<Job*> finished;
    auto* job = new Job;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        std::erase_if(jobs_, [&finished](Job* each) {
            if (each->done.load()) {
                finished.push_back(each);
                return true;
            }
            return false;
        });
        jobs_.push_back(job);
        job->thread = std::thread([job, work = std::move(work)] {
            platform::setCurrentThreadName("quorvel.ui-work");
            work();
            job->done.store(true);
        });
    }
    for (Job* each : finished) {
        each->thread.join();
        delete each;
    }
}

} // namespace quorvel
