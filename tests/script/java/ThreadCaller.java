// Calls natives on Java threads of its own: once on each of many short-lived threads, one after
// the other; or, on many threads at once, again and again between lines printed to System.out.
public class ThreadCaller extends GameObject implements Runnable
{
    int calls = 1;

    public static void CallFromThreads() throws InterruptedException
    {
        ThreadCaller caller = new ThreadCaller();
        for (int i = 0; i < 30; ++i)
        {
            Thread thread = new Thread(caller, "caller " + i);
            thread.start();
            thread.join();
        }
    }

    // Each of 32 threads calls GetName 40 times and SetName every other time, and prints a line
    // after each round.
    public static void CallFromThreadsAtOnce() throws InterruptedException
    {
        ThreadCaller caller = new ThreadCaller();
        caller.calls = 40;
        Thread[] running = new Thread[32];
        for (int i = 0; i < running.length; ++i)
        {
            running[i] = new Thread(caller, "caller " + i);
            running[i].start();
        }
        for (Thread thread : running)
            thread.join();
    }

    public void run()
    {
        for (int n = 0; n < calls; ++n)
        {
            GetName();
            if (calls > 1 && n % 2 == 0)
                SetName("caller");
            if (calls > 1)
                System.out.println(Thread.currentThread().getName() + " round " + n);
        }
    }
}
