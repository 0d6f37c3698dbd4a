// A list of listener functions for each named event type.

export class EventListenerList
{
    constructor()
    {
        this.listenersPerType = new Map();
    }

    // Adds a listener for the given type; the same function is held at most once per type.
    addListener (type, listener)
    {
        if (typeof listener !== "function")
            throw new TypeError ("A listener must be a function");

        let listeners = this.listenersPerType.get (type);

        if (! listeners)
        {
            listeners = [];
            this.listenersPerType.set (type, listeners);
        }

        if (! listeners.includes (listener))
            listeners.push (listener);
    }

    removeListener (type, listener)
    {
        const listeners = this.listenersPerType.get (type);

        if (! listeners)
            return;

        const index = listeners.indexOf (listener);

        if (index >= 0)
            listeners.splice (index, 1);

        if (listeners.length === 0)
            this.listenersPerType.delete (type);
    }

    getNumListenersForType (type)
    {
        return this.listenersPerType.get (type)?.length ?? 0;
    }

    // Calls every listener of the type with the arguments, in the order they were added.
    // A listener added or removed during the dispatch takes effect from the next one.
    // Returns the number of listeners called.
    dispatchEvent (type, ...args)
    {
        const listeners = this.listenersPerType.get (type);

        if (! listeners)
            return 0;

        const called = [...listeners];

        for (const listener of called)
            listener (...args);

        return called.length;
    }
}
