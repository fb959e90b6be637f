// Calls a native once on each of many short-lived threads of its own, one after the other.
public class ThreadCaller extends GameObject implements Runnable
{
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

    public void run()
    {
        GetName();
    }
}
