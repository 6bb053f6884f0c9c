//# allFunctionsCalledOnLoad
(()=>{%output%})();
